// The keyboard loop: one key from the console, an optional count and the
// command key, and the command table that carries them out until a command
// asks for lines to be shown, for the input to be left, or for the pager to
// end.
#pragma once

#include "commands/outcome.h"

namespace leaf {

struct Input;
struct Session;

// Draws the prompt (unless a message stands), carries out commands and
// returns what the last one asks for: lines to show next (show), the input
// left (show(0), left_at_end), or the pager's end (quit, failed).
Outcome read_command(Session& session, Input& input, const char* file_name);

}  // namespace leaf
