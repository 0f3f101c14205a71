// Colon commands (:f, :n, :p, :!, :q) and moving between files.
#pragma once

#include <cstdint>

#include "commands/outcome.h"

namespace leaf {

struct Input;
struct Session;

// letter is 0 to read it from the keyboard, or the stored letter of a dot
// repeat. Stays at the prompt, leaves the current input (show(0)), quits
// (:q, and :n with no file to go on to), or, for :p on piped input that was
// kept, shows it again from its start; a window change while the letter is
// awaited drops the colon and draws the screen again.
Outcome colon_command(Session& session, Input& input, const char* file_name, uint8_t letter,
                      int32_t count);
// Moves the file list's index so that the file loop, after its next
// increment, arrives n files on (n > 0) or back (n < 0), clamped to the first
// and the last file, and announces the move. While piped input is paged
// (input_piped) a move by n > 0 leads to the n-th name (the loop adds nothing
// after the piped input), and a move back does nothing.
void skip_files(Session& session, bool input_piped, int32_t n);

}  // namespace leaf
