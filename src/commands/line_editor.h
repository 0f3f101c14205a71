// The prompt line editor: a line typed on the bottom line with echo, erase,
// cancel and backslash quoting, for patterns and shell commands.
#pragma once

#include <cstdint>

namespace leaf {

struct Session;

// Reads a line into buffer (limit bytes, at most limit - 2 bytes typed and a
// zero). Backspace erases one whole character, whatever its bytes and
// columns. Throws Restart on Backspace on an empty line (the keys typed ahead
// are thrown away); "Line too long" through show_error (the rest of the line
// typed ahead, up to and including its Return, is thrown away). False when
// the pager is to quit instead (the console gone, say).
bool read_prompt_line(Session& session, uint8_t* buffer, int16_t limit,
                      uint8_t prompt_character);

}  // namespace leaf
