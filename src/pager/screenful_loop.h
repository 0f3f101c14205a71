// The paging loop of one input: a screenful, then the commands read at its
// prompt, then what they ask for, until the input ends or is left.
#pragma once

#include <cstdint>

namespace leaf {

class InputStream;

// Shows count display lines, then, while input remains, reads commands at the
// prompt and shows what they ask for; returns at the end of the input or when
// a command leaves it.
void show_screen(InputStream& stream, int16_t count);

}  // namespace leaf
