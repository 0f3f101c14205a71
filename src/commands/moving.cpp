#include "commands/moving.h"

#include <limits>

#include "input/input_stream.h"
#include "screen/display_line.h"
#include "screen/prompt_line.h"
#include "startup/pager_state.h"

namespace leaf {

namespace {

// A piped input that could not be kept is read once: nothing goes back.
bool refused(const InputStream& stream) {
    if (stream.can_go_back()) return false;
    ring_bell();
    return true;
}

// The screen cleared and a screenful shown from top.
Outcome draw_from(InputStream& stream, const TextPosition& top) {
    clear_screen();
    seek_input(stream, top);
    return show(state.page_lines);
}

// The top of what the screen shows: a screenful above the reading position
// (the lines a command showed last scrolled the rest up).
TextPosition screen_top(InputStream& stream, const TextPosition& here) {
    return display_lines_before(stream, here, state.page_lines, state.text_start);
}

// Where the reader stands at the prompt, to be returned to when a look back
// finds nothing to move to.
struct Place {
    TextPosition position = current_position();
    int16_t swallow_newline = state.swallow_newline;

    Outcome stay_with_bell(InputStream& stream) const {
        seek_input(stream, position);
        state.swallow_newline = swallow_newline;
        ring_bell();
        return stay;
    }
};

}  // namespace

Outcome redraw_screen(InputStream& stream) {
    if (refused(stream)) return stay;
    return draw_from(stream, state.screen_start);
}

Outcome redraw_at_new_size(const char* file_name, InputStream& stream) {
    if (file_name || !stream.can_go_back()) {
        erase_cursor_row();
        show_prompt(file_name);
        return stay;
    }
    return draw_from(stream, state.screen_start);
}

Outcome move_back(InputStream& stream, int64_t lines) {
    if (refused(stream)) return stay;
    const Place here;
    const TextPosition shown = screen_top(stream, here.position);
    const TextPosition top = display_lines_before(stream, shown, lines, state.text_start);
    // Nothing lies above the screen: it stays as it is.
    if (top.offset >= shown.offset) return here.stay_with_bell(stream);
    return draw_from(stream, top);
}

Outcome move_to_start(InputStream& stream) {
    if (refused(stream)) return stay;
    const Place here;
    if (screen_top(stream, here.position).offset <= state.text_start.offset)
        return here.stay_with_bell(stream);
    return draw_from(stream, state.text_start);
}

Outcome move_to_end(InputStream& stream) {
    if (refused(stream)) return stay;
    skip_lines(std::numeric_limits<int64_t>::max(), stream);
    // The read that met the end counts in read_offset; the end itself is one
    // byte before.
    const TextPosition end{state.read_offset - 1, state.current_line};
    const TextPosition top = display_lines_before(stream, end, state.page_lines, state.text_start);
    state.stay_at_end = 1;
    return draw_from(stream, top);
}

}  // namespace leaf
