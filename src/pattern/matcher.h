// The pattern matcher: whether a line holds a match for pattern_program.
#pragma once

#include <cstdint>

namespace leaf {

// subject is zero-terminated (at most 255 bytes). 1 the line matches, 0 it
// does not, -1 the program cannot be run on it (a back-reference to a group
// with no recorded end, or a bad opcode).
int match_line(const uint8_t* subject);

}  // namespace leaf
