// The editor key: the current file handed to the user's editor at the line
// on top of the screen, then read again and shown from that line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "commands/outcome.h"

namespace leaf {

struct Input;
struct Session;

// v: runs the editor (editor_command) on the current file at the number
// (from 1) of the screen's top line, with the terminal given back to it as
// to a shell command. Then the file is opened again by its name (the editor
// may have replaced it) and a screenful drawn from the start of that line
// as Ctrl-L draws one, with the prompt below it even at the end of the file;
// when the file no longer reaches that line, its last screenful. Refused
// through show_error: on piped input, with the bell, "Can't edit standard
// input"; "Can't start the editor"; and, when the file cannot be opened
// again, "Can't read the file again: " and the system's reason (the input
// stays as it was).
Outcome edit_file(Session& session, Input& input);

// The editor's argv for the file name at line: $VISUAL, else $EDITOR, else
// vi (an unset or blank variable is passed over), split at blanks and tabs
// into the program and its own arguments (no quoting: no shell reads it),
// then "+LINE" and the name. A name that begins with "-" or "+" is given as
// "./NAME", so that no editor takes it for an option or a command.
std::vector<std::string> editor_command(const char* name, int64_t line);

}  // namespace leaf
