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

namespace {

// Reads display lines from start and gives visit the place each begins, until
// one would begin at end or after it, the input ends, or visit returns false
// (the stream then stands after the line visited last).
// A line that filled the width has its line feed taken at once, so that the
// next line begins after it, as it is shown.
template <typename Visit>
void for_each_display_line(InputStream& stream, const TextPosition& start, int64_t end,
                           Visit visit) {
    seek_input(stream, start);
    state.swallow_newline = 0;
    for (;;) {
        const TextPosition here = current_position();
        if (here.offset >= end) return;
        // Carriage returns alone before the end make no display line.
        int16_t length = 0;
        if (read_display_line(stream, length) == end_of_input_mark || !visit(here)) return;
        if (state.swallow_newline) {
            const int c = next_char(stream);
            if (c == '\n') {
                ++state.current_line;
                state.swallow_newline = 0;
            } else {
                unread_char(c, stream);
            }
        }
    }
}

}  // namespace

TextPosition display_lines_before(InputStream& stream, const TextPosition& from, int64_t lines,
                                  const TextPosition& top) {
    if (lines <= 0 || from.offset <= top.offset) return from.offset < top.offset ? top : from;
    const int16_t pause = state.formfeed_pause;
    TextPosition found = top;
    // Input lines are taken from the one that holds from backward; each is
    // read forward from its start, since where its display lines begin
    // depends on everything before them in the line.
    int64_t end = from.offset;
    TextPosition line = start_of_line(stream, from);
    for (;;) {
        if (line.offset < top.offset) line = top;
        int64_t count = 0;
        for_each_display_line(stream, line, end, [&](const TextPosition&) {
            ++count;
            return true;
        });
        if (count >= lines) {
            int64_t skip = count - lines;
            for_each_display_line(stream, line, end, [&](const TextPosition& start) {
                if (skip-- > 0) return true;
                found = start;
                return false;
            });
            break;
        }
        lines -= count;
        if (line.offset <= top.offset) break;
        end = line.offset;
        line = start_of_line(stream, {line.offset - 1, line.line - 1});
    }
    state.formfeed_pause = pause;
    return found;
}

}  // namespace leaf
