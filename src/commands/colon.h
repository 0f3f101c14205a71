// Colon commands (:f, :n, :p, :!, :q) and moving between files.
#pragma once

#include <cstdint>

namespace leaf {

// letter is 0 to read it from the keyboard, or the stored letter of a dot
// repeat. Returns -1 to stay at the prompt, 0 to leave the current input, or
// colon_window_changed when the window changed while the letter was awaited
// (the colon is dropped, and the caller draws the screen again).
constexpr int16_t colon_window_changed = -2;
int16_t colon_command(const char* file_name, uint8_t letter, int16_t count);
// Moves file_index so that the file loop, after its next increment, arrives n
// files on (n > 0) or back (n < 0), clamped to the first and the last file,
// and announces the move. While piped input is paged a move by n > 0 leads
// to the n-th name (the loop adds nothing after the piped input), and a move
// back does nothing.
void skip_files(int16_t n);

}  // namespace leaf
