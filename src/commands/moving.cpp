#include "commands/moving.h"

#include <algorithm>
#include <limits>

#include "commands/session.h"
#include "platform/system.h"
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

// The screen cleared and rows shown from top, a row's start: a screenful
// unless fewer are asked for.
Outcome draw_from(Session& session, Input& input, const TextPosition& top, int32_t rows = 0) {
    clear_screen(session.screen);
    input.reader.seek(top);
    session.screen.swallow_newline = false;
    return show(rows > 0 ? rows : session.pages.page_lines);
}

// The top of what the screen shows: a screenful above the reading position
// (the lines a command showed last scrolled the rest up).
TextPosition screen_top(Session& session, Input& input, const TextPosition& here) {
    return display_lines_before(input.reader, session.screen.layout(), here,
                                session.pages.page_lines, input.text_start, nullptr,
                                &input.row_starts);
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
    // What was on display, again: when it stood at the end of the input
    // with its prompt (after End), the prompt stays below it rather than
    // leaf ending.
    if (input.reader.at_end()) session.stay_at_end = true;
    return draw_from(session, input, input.screen_start);
}

Outcome redraw_at_new_size(Session& session, Input& input, const char* file_name) {
    if (file_name || !input.reader.can_go_back()) {
        erase_cursor_row(session.screen);
        show_prompt(session.screen, prompt_for(session, input, file_name));
        return stay;
    }
    // As Ctrl-L draws it, from the screen's start, unless that would go on
    // past where the reader stands (a larger screen): then the screenful
    // that ends there. A resize never moves on, so it never reaches the end
    // of the input, and the prompt comes back below the rows even there.
    Reader& reader = input.reader;
    const RowLayout layout = session.screen.layout();
    const int32_t page = session.pages.page_lines;
    const TextPosition here = reader.position();
    int64_t rows = 0;
    if (display_lines_before(reader, layout, here, page, input.screen_start, &rows,
                             &input.row_starts) != input.screen_start)
        return draw_from(session, input, input.screen_start);
    const TextPosition top =
        display_lines_before(reader, layout, here, page, input.text_start, &rows, &input.row_starts);
    if (rows == 0) {
        reader.seek(here);
        clear_screen(session.screen);
        show_prompt(session.screen, prompt_for(session, input, file_name));
        return stay;
    }
    session.stay_at_end = true;
    return draw_from(session, input, top, static_cast<int32_t>(rows));
}

Outcome move_back(Session& session, Input& input, int64_t lines) {
    if (refused(input)) return stay;
    const TextPosition here = input.reader.position();
    const TextPosition shown = screen_top(session, input, here);
    const TextPosition top = display_lines_before(input.reader, session.screen.layout(), shown,
                                                  lines, input.text_start, nullptr,
                                                  &input.row_starts);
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

namespace {

// The reader at the end of the input. A file is positioned at its size,
// its lines left uncounted, and read on from there only if it has grown;
// anything else is read to its end.
void go_to_end(Input& input) {
    Reader& reader = input.reader;
    FileStatus status;
    if (reader.seekable() && fd_status(reader.fd(), status) && status.is_regular &&
        status.size > reader.position().offset)
        reader.seek({status.size, unknown_line});
    reader.skip_lines(std::numeric_limits<int64_t>::max());
}

}  // namespace

Outcome move_to_end(Session& session, Input& input) {
    if (refused(input)) return stay;
    go_to_end(input);
    const TextPosition end = input.reader.position();
    const TextPosition top = display_lines_before(input.reader, session.screen.layout(), end,
                                                  session.pages.page_lines, input.text_start,
                                                  nullptr, &input.row_starts);
    session.stay_at_end = true;
    return draw_from(session, input, top);
}

Outcome move_to_line(Session& session, Input& input, int64_t line) {
    if (refused(input)) return stay;
    if (line <= input.text_start.line) return draw_from(session, input, input.text_start);
    const TextPosition here = input.reader.position();
    if (!input.reader.seek_line(line)) return stay_with_bell(input, here);
    if (input.reader.at_end()) return move_to_end(session, input);
    return draw_from(session, input, input.reader.position());
}

Outcome move_to_percent(Session& session, Input& input, int64_t percent) {
    if (refused(input)) return stay;
    percent = std::clamp<int64_t>(percent, 0, 100);
    int64_t size = input.size;
    if (size <= 0) {
        // Of unknown size (piped input): read to the end to know it.
        go_to_end(input);
        size = input.reader.position().offset;
    }
    const int64_t offset = size / 100 * percent + size % 100 * percent / 100;
    if (offset >= size) return move_to_end(session, input);
    const TextPosition top = input.reader.start_of_line({offset, unknown_line});
    if (top.offset <= input.text_start.offset) return draw_from(session, input, input.text_start);
    return draw_from(session, input, top);
}

}  // namespace leaf
