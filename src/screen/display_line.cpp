#include "screen/display_line.h"

#include "input/input_stream.h"
#include "screen/columns.h"
#include "startup/pager_state.h"

namespace leaf {

namespace {

constexpr int line_capacity = line_buffer_size - 1;  // room for the terminating zero

}  // namespace

int16_t read_display_line(InputStream& stream, int16_t& length) {
    uint8_t* line = state.line_buffer;
    int stored = 0;
    int16_t column = 0;
    // A fold never parts a UTF-8 character's continuation bytes from it.
    ColumnCounter counter;

    int c = next_char(stream);
    // The previous line filled the width and the terminal has already moved
    // to the next screen line: its newline would show as an empty line.
    if (state.swallow_newline && c == '\n') {
        ++state.current_line;
        c = next_char(stream);
    }
    for (;;) {
        if (stored == line_capacity) {
            // A full line. The newline right after it ends it; any other byte
            // goes back to begin the next piece (an end of input pushes
            // nothing, and the next call meets it again).
            if (c == '\n') {
                ++state.current_line;
            } else {
                unread_char(c, stream);
            }
            break;
        }
        if (c == end_of_input) {
            if (stored == 0) {
                length = 0;
                return end_of_input_mark;
            }
            line[stored] = 0;
            length = static_cast<int16_t>(stored);
            return column;
        }
        if (c == '\n') {
            ++state.current_line;
            break;
        }
        if (c == '\f' && state.formfeed_stops) {
            // ^L takes two bytes; with one place left it starts the next piece.
            if (stored + 2 > line_capacity) {
                unread_char(c, stream);
                break;
            }
            line[stored++] = '^';
            line[stored++] = 'L';
            column = static_cast<int16_t>(column + 2);
            // A character begun before it is broken off: the terminal shows
            // its lead byte alone, and a continuation byte after ^L as one of
            // its own.
            counter.break_character();
            if (state.formfeed_pause < INT16_MAX) ++state.formfeed_pause;
        } else {
            line[stored++] = static_cast<uint8_t>(c);
            if (c == '\t') {
                counter.break_character();
                column = static_cast<int16_t>((column | 7) + 1);
            } else if (c == '\b') {
                counter.break_character();
                --column;
            } else {
                column = static_cast<int16_t>(column + counter.advance(static_cast<uint8_t>(c)));
            }
        }
        if (state.fold_lines && column >= state.screen_columns) {
            if (!counter.inside_character()) break;
            // The character begun in the last column keeps its remaining bytes.
            c = next_char(stream);
            if (counter.continues(static_cast<uint8_t>(c))) continue;
            counter.break_character();
            unread_char(c, stream);
            break;
        }
        c = next_char(stream);
    }
    state.swallow_newline = state.fold_lines && column == state.screen_columns;
    line[stored] = 0;
    length = static_cast<int16_t>(stored);
    return column;
}

}  // namespace leaf
