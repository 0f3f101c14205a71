#include "commands/moving.h"

#include <limits>

#include "commands/session.h"
#include "screen/display_line.h"
#include "screen/prompt_line.h"

namespace leaf {

namespace {

// A piped input that could not be kept is read once: nothing goes back.
bool refused(const Input& input) {
    if (input.reader.can_go_back()) return false;
    ring_bell();
    return true;
}

// The screen cleared and a screenful shown from top, a row's start.
Outcome draw_from(Session& session, Input& input, const TextPosition& top) {
    clear_screen(session.screen);
    input.reader.seek(top);
    session.screen.swallow_newline = false;
    return show(session.pages.page_lines);
}

// The top of what the screen shows: a screenful above the reading position
// (the lines a command showed last scrolled the rest up).
TextPosition screen_top(Session& session, Input& input, const TextPosition& here) {
    return display_lines_before(input.reader, session.screen.layout(), here,
                                session.pages.page_lines, input.text_start);
}

// Where the reader stands at the prompt, to be returned to when a look back
// finds nothing to move to.
Outcome stay_with_bell(Input& input, const TextPosition& here) {
    input.reader.seek(here);
    ring_bell();
    return stay;
}

}  // namespace

Outcome redraw_screen(Session& session, Input& input) {
    if (refused(input)) return stay;
    return draw_from(session, input, input.screen_start);
}

Outcome redraw_at_new_size(Session& session, Input& input, const char* file_name) {
    if (file_name || !input.reader.can_go_back()) {
        erase_cursor_row(session.screen);
        show_prompt(session.screen, prompt_for(session, input, file_name));
        return stay;
    }
    return draw_from(session, input, input.screen_start);
}

Outcome move_back(Session& session, Input& input, int64_t lines) {
    if (refused(input)) return stay;
    const TextPosition here = input.reader.position();
    const TextPosition shown = screen_top(session, input, here);
    const TextPosition top = display_lines_before(input.reader, session.screen.layout(), shown,
                                                  lines, input.text_start);
    // Nothing lies above the screen: it stays as it is.
    if (top.offset >= shown.offset) return stay_with_bell(input, here);
    return draw_from(session, input, top);
}

Outcome move_to_start(Session& session, Input& input) {
    if (refused(input)) return stay;
    const TextPosition here = input.reader.position();
    if (screen_top(session, input, here).offset <= input.text_start.offset)
        return stay_with_bell(input, here);
    return draw_from(session, input, input.text_start);
}

Outcome move_to_end(Session& session, Input& input) {
    if (refused(input)) return stay;
    input.reader.skip_lines(std::numeric_limits<int64_t>::max());
    const TextPosition end = input.reader.position();
    const TextPosition top = display_lines_before(input.reader, session.screen.layout(), end,
                                                  session.pages.page_lines, input.text_start);
    session.stay_at_end = true;
    return draw_from(session, input, top);
}

}  // namespace leaf
