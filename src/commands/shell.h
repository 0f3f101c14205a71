// The shell escape: a command line read on the prompt line, "%" and "!"
// expanded, run through $COMSPEC, else $SHELL, else /bin/sh.
#pragma once

#include <cstdint>

#include "commands/outcome.h"

namespace leaf {

struct Input;
struct Session;

// ! and :!: reads the line (or, for a dot repeat, takes the stored command),
// shows the expanded command when something was substituted, and runs it.
// Stays at the prompt; fails (status 1, after "exec failed" on standard
// error) when no interpreter can be started.
Outcome shell_escape(Session& session, const Input& input, const char* file_name);
// Expands line into out (shell_command_size bytes): "%" is the current file's
// name, in single quotes unless it holds only letters, digits and ._-/+,:@
// (and "%" itself while piped input is paged); "!" is the previous command;
// a backslash makes a following "%" or "!" literal and is dropped. Returns
// the number of substitutions. "No previous command to substitute for" and
// "Command too long" (more than shell_command_size - 1 bytes) through
// show_error, leaving out unchanged.
int16_t expand_shell_command(Session& session, const Input& input, uint8_t* out,
                             const uint8_t* line);

}  // namespace leaf
