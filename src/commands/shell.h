// The shell escape: a command line read on the prompt line, "%" and "!"
// expanded, run through the interpreter named by COMSPEC.
#pragma once

#include <cstdint>

namespace leaf {

void shell_escape(const char* file_name);
// Expands line into out (shell_command_size bytes); returns the number of
// substitutions. Errors through show_error, leaving out unchanged.
int16_t expand_shell_command(uint8_t* out, const uint8_t* line);
// Runs the command; ends the pager with "exec failed" and status 1 when the
// interpreter cannot be started.
void run_shell(const char* file_name, const char* command);

}  // namespace leaf
