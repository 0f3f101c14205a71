#include "screen/screenful.h"

#include <algorithm>

#include "input/input_stream.h"
#include "screen/display_line.h"
#include "screen/prompt_line.h"
#include "startup/pager_state.h"

namespace leaf {

namespace {

// The line without the colour sequences at its end (ESC [ digits ; : m).
int16_t before_trailing_colours(int16_t length) {
    const uint8_t* line = state.line_buffer;
    for (;;) {
        if (length < 3 || line[length - 1] != 'm') return length;
        int16_t i = static_cast<int16_t>(length - 2);
        while (i > 0 && ((line[i] >= '0' && line[i] <= '9') || line[i] == ';' || line[i] == ':'))
            --i;
        if (i < 1 || line[i] != '[' || line[i - 1] != 0x1b) return length;
        length = static_cast<int16_t>(i - 1);
    }
}

// A folded line that filled the width exactly has moved the cursor to the
// next screen line by itself, unless a tab took it there (colours after the
// tab aside): terminals stop a tab at the last column without wrapping. Past
// the width (a ^L begun in the last column) the cursor stands after the L,
// in the middle of a row.
bool terminal_has_wrapped(int16_t length, int16_t column) {
    if (!state.fold_lines || column != state.screen_columns) return false;
    length = before_trailing_colours(length);
    return length == 0 || state.line_buffer[length - 1] != '\t';
}

bool moves_without_writing(int16_t length) {
    const uint8_t* line = state.line_buffer;
    return std::any_of(line, line + length, [](uint8_t c) { return c == '\t' || c == '\b'; });
}

}  // namespace

bool show_lines(InputStream& stream, int16_t count) {
    while (count > 0 && !state.formfeed_pause) {
        int16_t length = 0;
        int16_t column = read_display_line(stream, length);
        if (column == end_of_input_mark) {
            end_text_colours();
            return false;
        }
        // A tab moves over the prompt without erasing it, and a backspace
        // moves back over the line's own text, which an erase after the line
        // would take away: with either in the line the prompt goes first.
        if (state.prompt_width > 0 && moves_without_writing(length)) erase_prompt();
        put_bytes(state.line_buffer, length);
        // The first line after a command covers the prompt; what it leaves
        // of a longer prompt is erased.
        if (column < state.prompt_width)
            erase_from(column);
        else
            state.prompt_width = 0;
        state.wrap_pending = terminal_has_wrapped(length, column);
        if (!state.wrap_pending) put_char('\n');
        --count;
    }
    end_text_colours();
    return true;
}

}  // namespace leaf
