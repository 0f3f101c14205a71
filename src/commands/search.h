// The search command: the count-th line matching a pattern, from the current
// position, left two lines below the top of the next screenful.
#pragma once

#include <cstdint>

namespace leaf {

class InputStream;

// pattern nullptr or empty repeats the previous one. Returns only when found;
// every other outcome leaves through show_error or ends the program.
void search_forward(const uint8_t* pattern, InputStream& stream, int16_t count);

}  // namespace leaf
