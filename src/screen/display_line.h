// Display line assembly: the next line of an input as the terminal will show
// it, with folding at the screen width, tab stops, backspaces and form feeds,
// and the column at which the cursor ends.
#pragma once

#include <cstdint>

#include "startup/pager_state.h"

namespace leaf {

class InputStream;

// Returned instead of a column when the input ended before any byte was taken;
// distinct from every column, which can be negative.
constexpr int16_t end_of_input_mark = INT16_MIN;

// Fills line_buffer (zero-terminated) and sets length to the bytes stored;
// returns the display column, or end_of_input_mark with length 0.
int16_t read_display_line(InputStream& stream, int16_t& length);

// The place lines display lines before from, as read_display_line makes
// them (a folded line is passed a display line at a time), never before
// top: top itself when fewer lines lie between. lines <= 0 gives from. The
// stream is left anywhere, and line_buffer and swallow_newline are
// overwritten; the caller positions the stream next.
TextPosition display_lines_before(InputStream& stream, const TextPosition& from, int64_t lines,
                                  const TextPosition& top);

}  // namespace leaf
