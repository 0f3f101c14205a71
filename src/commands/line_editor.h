// The prompt line editor: a line typed on the bottom line with echo, erase,
// cancel and backslash quoting, for patterns and shell commands.
#pragma once

#include <cstdint>
#include <vector>

namespace leaf {

struct Session;

// Reads a line into line, zero-terminated: as many bytes as fit on the bottom
// line after the prompt character with a column to spare (the screen's
// columns less 4; a window change while the line is typed measures it
// again). Backspace erases one whole character, whatever its bytes and
// columns. A paste is typed text up to its first line end, and ends no line.
// Throws Restart on Backspace on an empty line; "Line too long" through
// show_error. After the key that ends the line, makes it too long or
// abandons it, and after a paste, what arrives at once is thrown away
// (discard_until_quiet). False when the pager is to quit instead (the
// console gone, say).
bool read_prompt_line(Session& session, std::vector<uint8_t>& line, uint8_t prompt_character);

}  // namespace leaf
