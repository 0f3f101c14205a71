// The keyboard loop: one key from the console, an optional count and the
// command key, and the command table that carries them out until a command
// asks for lines to be shown or for the input to be left.
#pragma once

#include <cstdint>

namespace leaf {

class InputStream;

// Counts saturate here instead of wrapping.
constexpr int16_t count_limit = 32767;

// Draws the prompt (unless a message stands), carries out commands and returns
// the number of lines to show next, or 0 to leave the input.
int16_t read_command(const char* file_name, InputStream& stream);

}  // namespace leaf
