// The paging loop of one input and the standout prompt.
#pragma once

#include <cstdint>

namespace leaf {

class InputStream;

// Shows count display lines, then, while input remains, reads commands at the
// prompt and shows what they ask for; returns at the end of the input or when
// a command leaves it.
void show_screen(InputStream& stream, int16_t count);
// Draws the prompt on the bottom line; next_file names the file to come, or
// nullptr for the percentage.
void show_prompt(const char* next_file);

}  // namespace leaf
