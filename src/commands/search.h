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
// as 1. search_mark is set to the position first, whatever follows. Returns
// only when found: a named file then stands two lines above the match (a
// piece of a long line counting as a line), or where the search began when
// the match is among the first three lines read, with read_offset and
// current_line to match; piped input stands after the match, which has been
// written out. Every other outcome leaves through show_error (the input back
// where it began; after "Regular expression botch", after the line that
// could not be tested) or, for piped input not found, ends the program. The
// end of input is no line of its own: '^$' finds only a real empty line.
void search_forward(const uint8_t* pattern, InputStream& stream, int16_t count);

}  // namespace leaf
