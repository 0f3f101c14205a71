#include "commands/moving.h"

#include <algorithm>
#include <limits>

#include "commands/session.h"
#include "platform/system.h"
#include "screen/display_line.h"
#include "screen/prompt_line.h"

namespace leaf {

namespace {

// An input that cannot go back (a pipe that could not be kept, or that has
// been read past where its copy stopped) is read once: nothing goes back.
bool refused(const Input& input) {
    if (input.reader.can_go_back()) return false;
    ring_bell();
    return true;
}

// Where the reader stands at the prompt, to be returned to when a look back
// finds nothing to move to.
Outcome stay_with_bell(Input& input, const TextPosition& here) {
    // Refused only when the copy cannot be read; the reader then stays
    // where the look back left it.
    input.reader.seek(here);
    ring_bell();
    return stay;
}

// The screen cleared and rows shown from top, a row's start: a screenful
// unless fewer are asked for. When the input cannot go back to top after
// all, the screen stays as it is and the reader goes back to here.
Outcome draw_from(Session& session, Input& input, const TextPosition& top,
                  const TextPosition& here, int32_t rows = 0) {
    if (!input.reader.seek(top)) return stay_with_bell(input, here);
    // Counted before anything is drawn, so that a break leaves the screen as
    // it was.
    if (session.screen.layout.line_numbers) input.reader.count_line();
    clear_screen(session.screen);
    session.screen.swallow_newline = false;
    return show(rows > 0 ? rows : session.pages.page_lines);
}

}  // namespace

TextPosition screen_top(Session& session, Input& input, const TextPosition& here) {
    return display_lines_before(input.reader, session.screen.layout, here,
                                session.pages.page_lines, input.text_start, nullptr,
                                &input.row_starts);
}

Outcome redraw_screen(Session& session, Input& input) {
    if (refused(input)) return stay;
    // What was on display, again: when it stood at the end of the input
    // with its prompt (after End), the prompt stays below it rather than
    // leaf ending.
    if (input.reader.at_end()) session.stay_at_end = true;
    return draw_from(session, input, input.screen_start, input.reader.position());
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
    const RowLayout layout = session.screen.layout;
    const int32_t page = session.pages.page_lines;
    const TextPosition here = reader.position();
    int64_t rows = 0;
    if (display_lines_before(reader, layout, here, page, input.screen_start, &rows,
                             &input.row_starts) != input.screen_start)
        return draw_from(session, input, input.screen_start, here);
    const TextPosition top =
        display_lines_before(reader, layout, here, page, input.text_start, &rows, &input.row_starts);
    if (rows == 0) {
        if (!reader.seek(here)) ring_bell();
        clear_screen(session.screen);
        show_prompt(session.screen, prompt_for(session, input, file_name));
        return stay;
    }
    const Outcome drawn = draw_from(session, input, top, here, static_cast<int32_t>(rows));
    if (drawn.kind == Outcome::Kind::show) session.stay_at_end = true;
    return drawn;
}

Outcome move_back(Session& session, Input& input, int64_t lines) {
    if (refused(input)) return stay;
    const TextPosition here = input.reader.position();
    const TextPosition shown = screen_top(session, input, here);
    const TextPosition top = display_lines_before(input.reader, session.screen.layout, shown,
                                                  lines, input.text_start, nullptr,
                                                  &input.row_starts);
    // Nothing lies above the screen: it stays as it is.
    if (top.offset >= shown.offset) return stay_with_bell(input, here);
    return draw_from(session, input, top, here);
}

Outcome move_to_start(Session& session, Input& input) {
    if (refused(input)) return stay;
    const TextPosition here = input.reader.position();
    if (screen_top(session, input, here).offset <= input.text_start.offset)
        return stay_with_bell(input, here);
    return draw_from(session, input, input.text_start, here);
}

namespace {

// The reader at the end of the input. A file is positioned at its size,
// its lines left uncounted, and read on from there only if it has grown;
// anything else is read to its end, or, on an input whose copy stopped, to
// where the kept text ends (the screenful before it can still be read
// again, and the text after it follows on the next screenful).
void go_to_end(Input& input) {
    input.reader.seek_towards_end();
    input.reader.skip_kept_lines(std::numeric_limits<int64_t>::max());
}

}  // namespace

Outcome move_to_end(Session& session, Input& input) {
    if (refused(input)) return stay;
    const TextPosition here = input.reader.position();
    go_to_end(input);
    const TextPosition end = input.reader.position();
    const TextPosition top = display_lines_before(input.reader, session.screen.layout, end,
                                                  session.pages.page_lines, input.text_start,
                                                  nullptr, &input.row_starts);
    const Outcome drawn = draw_from(session, input, top, here);
    if (drawn.kind == Outcome::Kind::show) session.stay_at_end = true;
    return drawn;
}

Outcome move_to_line(Session& session, Input& input, int64_t line) {
    if (refused(input)) return stay;
    const TextPosition here = input.reader.position();
    if (line <= input.text_start.line) return draw_from(session, input, input.text_start, here);
    Reader& reader = input.reader;
    if (!reader.seek_line(line)) return stay_with_bell(input, here);
    // Nothing after the place (the line after the last, or past it): the
    // last screenful, as End shows it.
    const int c = reader.next();
    if (c == end_of_input) return move_to_end(session, input);
    reader.unread(c);
    return draw_from(session, input, reader.position(), here);
}

Outcome move_to_percent(Session& session, Input& input, int64_t percent) {
    if (refused(input)) return stay;
    percent = std::clamp<int64_t>(percent, 0, 100);
    const TextPosition here = input.reader.position();
    int64_t size = input.size;
    if (size <= 0) {
        // Of unknown size (piped input): read to the end to know it.
        go_to_end(input);
        size = input.reader.position().offset;
    }
    const int64_t offset = size / 100 * percent + size % 100 * percent / 100;
    if (offset >= size) return move_to_end(session, input);
    const TextPosition top = input.reader.start_of_line({offset, unknown_line});
    if (top.offset <= input.text_start.offset)
        return draw_from(session, input, input.text_start, here);
    return draw_from(session, input, top, here);
}

}  // namespace leaf
