// The shell escape: a command line read on the prompt line, "%" and "!"
// expanded, run through $COMSPEC, else $SHELL, else /bin/sh. A file name is
// never part of what the interpreter parses: it reaches the command as a
// positional parameter, to which the command text refers where "%" stood.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "commands/outcome.h"

namespace leaf {

struct Input;
struct Session;
struct ShellMemory;

// The longest command after expansion, in bytes as the user reads it: 131
// up to 80 columns; on a wider screen 55 more than the line editor holds
// (columns + 51), so that names and the previous command still fit after a
// line typed to the end of the bottom line.
size_t shell_command_limit(int columns);

// ! and :!: reads the line (or, for a dot repeat, takes the stored command),
// shows the expanded command when something was substituted, and runs it.
// Stays at the prompt; fails (status 1, after "exec failed" on standard
// error) when no interpreter can be started.
Outcome shell_escape(Session& session, const Input& input, const char* file_name);

// Expands line into out: "%" is the current file's name (and "%" itself
// while piped input is paged), "!" the previous command with its names; a
// backslash makes a following "%" or "!" literal and is dropped. The
// inserted texts are not scanned again. Returns the number of substitutions.
// "No previous command to substitute for" and "Command too long" (longer
// than shell_command_limit of the screen's columns) through show_error,
// leaving out unchanged.
int16_t expand_shell_command(Session& session, const Input& input, ShellMemory& out,
                             const uint8_t* line);

// What follows the interpreter's name in its argv: "-c"; the command's text
// with each name replaced by a reference to a positional parameter, written
// for the quoting that stands where the name does, as a POSIX shell reads
// the text before it ("${1}" outside quotes, ${1} inside double quotes,
// '"${1}"' inside single quotes, a command substitution starting afresh);
// "sh", the script's $0; then the names, each distinct name once. Whatever
// the name holds and whatever quotes surround it, the command sees it as one
// word, exactly.
std::vector<std::string> interpreter_arguments(const ShellMemory& command);

}  // namespace leaf
