#include "screen/screenful.h"

#include <algorithm>

#include "input/reader.h"
#include "platform/terminal.h"
#include "screen/display_line.h"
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

}  // namespace

bool show_lines(Reader& reader, Screen& screen, int32_t count) {
    const RowLayout layout = screen.layout();
    while (count > 0 && !screen.formfeed_pause) {
        check_break();
        const Row row = read_display_line(reader, layout, screen.swallow_newline);
        if (row.end_of_input) {
            end_text_colours(screen);
            return false;
        }
        show_row(screen, row);
        --count;
    }
    end_text_colours(screen);
    return true;
}

}  // namespace leaf
