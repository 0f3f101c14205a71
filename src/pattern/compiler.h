// The pattern compiler: a regular expression into a program value, which
// the caller keeps for as long as the expression stays in force.
#pragma once

#include <cstdint>

#include "pattern/program.h"

namespace leaf {

// Compiles the zero-terminated text into program, code and anchored together.
// text nullptr or empty leaves program as it is, to be used again. Returns
// nullptr on success, or the message to show; after any failure the code's
// first byte is 0 (and anchored is left as it was). The messages: "No
// previous regular expression", "Regular expression too long", "unmatched
// \(", "unmatched \)", "missing ]", "too many \(\) pairs", "trailing \"
// (nothing after a final backslash) and "too many [] members" (a class of
// more than 254 members, which its length byte cannot hold).
const char* compile_pattern(const uint8_t* text, Program& program);

}  // namespace leaf
