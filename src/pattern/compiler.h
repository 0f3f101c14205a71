// The pattern compiler: a regular expression into pattern_program and anchored.
#pragma once

#include <cstdint>

namespace leaf {

// text nullptr or empty reuses the previous program. Returns nullptr on
// success, or the message to show; after any failure the program's first byte
// is 0. The messages: "No previous regular expression", "Regular expression
// too long", "unmatched \(", "unmatched \)", "missing ]", "too many \(\)
// pairs", "trailing \" (nothing after a final backslash) and "too many []
// members" (a class of more than 254 members, which its length byte cannot
// hold).
const char* compile_pattern(const uint8_t* text);

}  // namespace leaf
