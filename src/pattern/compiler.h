// The pattern compiler: a regular expression into pattern_program and anchored.
#pragma once

#include <cstdint>

namespace leaf {

// text nullptr or empty reuses the previous program. Returns nullptr on
// success, or the message to show; after any failure the program's first byte
// is 0.
const char* compile_pattern(const uint8_t* text);

}  // namespace leaf
