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

}  // namespace

Outcome redraw_screen(InputStream& stream) {
    if (refused(stream)) return stay;
    return draw_from(stream, state.screen_start);
}

Outcome move_back(InputStream& stream, int64_t lines) {
    if (refused(stream)) return stay;
    const TextPosition here = current_position();
    const int16_t swallow = state.swallow_newline;
    const TextPosition top =
        display_lines_before(stream, state.screen_start, lines, state.text_start);
    if (top.offset >= state.screen_start.offset) {
        // Nothing lies above the screen: it stays as it is, and so does the
        // reading position, which the look back has moved.
        seek_input(stream, here);
        state.swallow_newline = swallow;
        ring_bell();
        return stay;
    }
    return draw_from(stream, top);
}

Outcome move_to_start(InputStream& stream) {
    if (refused(stream)) return stay;
    if (state.screen_start.offset <= state.text_start.offset) {
        ring_bell();
        return stay;
    }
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
