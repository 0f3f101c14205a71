// The help display: leaf.hlp, found through LIBPATH or where it was
// installed, on a cleared screen.
#pragma once

#include "commands/outcome.h"

namespace leaf {

struct Input;
struct Session;

// Clears the screen, copies the help file to it unchanged and draws the
// prompt below: LIBPATH + "leaf.hlp" (LIBPATH unset: the current directory),
// else LIBPATH/leaf.hlp, else the installed one. "Can't open help file"
// through show_error when none can be read.
Outcome show_help(Session& session, const Input& input, const char* file_name);

}  // namespace leaf
