#include "screen/screenful.h"

#include <algorithm>

#include "input/reader.h"
#include "platform/terminal.h"
#include "screen/display_line.h"
#include "screen/matches.h"
#include "screen/prompt_line.h"

namespace leaf {

namespace {

// Writes the row as the next screen line, over what stands on the bottom
// line.
void show_row(Screen& screen, const Row& row) {
    // A tab moves over the prompt without erasing it, and a backspace moves
    // back over the line's own text, which an erase after the line would
    // take away: with either in the line the prompt goes first.
    if (screen.prompt_width > 0 && row.moves_without_writing) erase_prompt(screen);
    // The row above filled the width and the terminal wraps at the next
    // character: a blank makes it wrap before a match's standout begins,
    // which would otherwise fill the new row as it scrolls in.
    if (screen.wrap_pending && row.starts_marked) screen.out.put_text(" \r");
    screen.out.put_bytes(reinterpret_cast<const uint8_t*>(row.bytes.data()),
                         static_cast<int64_t>(row.bytes.size()));
    if (row.sets_colours) screen.text_colours = true;
    // The first line after a command covers the prompt; what it leaves of a
    // longer prompt is erased.
    if (row.column < screen.prompt_width)
        erase_from(screen, row.column);
    else
        screen.prompt_width = 0;
    screen.wrap_pending = row.wraps();
    if (!screen.wrap_pending) screen.out.put_char('\n');
    if (row.form_feeds > 0)
        screen.formfeed_pause =
            static_cast<int16_t>(std::min(INT16_MAX, screen.formfeed_pause + row.form_feeds));
}

// Whether an input line begins where the next row is read: looked at where
// the input can go back, else told by the last row (a place it did not
// leave can only be one that a skip or a search left, at a line's start).
bool row_begins_line(Reader& reader, const Screen& screen) {
    const TextPosition here = reader.position();
    if (reader.can_go_back()) return line_begins_at(reader, here);
    return here == screen.row_end ? screen.row_end_begins_line : true;
}

}  // namespace

bool show_lines(Reader& reader, Screen& screen, int32_t count, RowMatches* marks) {
    const RowLayout layout = screen.layout;
    if (marks) marks->begin_rows();
    struct EndRows {
        RowMatches* marks;
        ~EndRows() {
            if (marks) marks->end_rows();
        }
    } end_rows{marks};
    const bool marking = marks && marks->active();
    bool begins_line = true;
    // A place reached without reading up to it (End, a jump) has its line
    // counted now, for the numbers the rows begin with.
    if (layout.line_numbers) reader.count_line();
    if (layout.line_numbers || marking) begins_line = row_begins_line(reader, screen);
    while (count > 0 && !screen.formfeed_pause) {
        check_break();
        if (marking) marks->expect_rows(count);
        const RowStart start{begins_line, marking && marks->active() ? marks : nullptr};
        const Row row = read_display_line(reader, layout, screen.swallow_newline, start);
        if (row.end_of_input) {
            end_text_colours(screen);
            return false;
        }
        begins_line = row.ends_line;
        screen.row_end = reader.position();
        screen.row_end_begins_line = row.ends_line;
        show_row(screen, row);
        --count;
    }
    end_text_colours(screen);
    return true;
}

}  // namespace leaf
