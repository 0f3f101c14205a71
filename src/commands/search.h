// The search command: the count-th line matching a pattern, from the current
// position, left two lines below the top of the next screenful.
#pragma once

#include <cstdint>

#include "pattern/program.h"

namespace leaf {

class InputStream;

// What the search keeps from one search to the next, across files: the last
// compiled pattern, which a search without a pattern uses again.
struct SearchMemory {
    Program program;  // first byte 0 until a pattern compiles
};

inline SearchMemory search_memory;

// pattern nullptr or empty repeats the previous one; a count below 1 counts
// as 1. search_mark is set to the position first, whatever follows. Each line
// is tested whole, however long. Returns only when found: an input that can
// go back then stands two lines above the match, or where the search began
// when the match is among the first three lines read, with read_offset and
// current_line to match; one that cannot stands after the match, which has
// been written out. Every other outcome leaves through show_error ("Pattern
// not found", a compiler's message, "Regular expression botch"), the input
// back where the search began when it can go back (after a botch on one that
// cannot, after the line that could not be tested), or, not found on an input
// that cannot go back, ends the program. With output redirected a failure
// instead goes to standard error as a line of text, sets input_failed, and
// throws Restart, and nothing ends the program. The end of input is no line
// of its own: '^$' finds only a real empty line.
void search_forward(const uint8_t* pattern, InputStream& stream, int16_t count);

}  // namespace leaf
