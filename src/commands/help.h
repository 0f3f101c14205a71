// The help display: leaf.hlp, found through LIBPATH or where it was
// installed, on a cleared screen.
#pragma once

namespace leaf {

// Clears the screen, copies the help file to it unchanged and draws the
// prompt below: LIBPATH + "leaf.hlp" (LIBPATH unset: the current directory),
// else LIBPATH/leaf.hlp, else the installed one. "Can't open help file"
// through show_error when none can be read.
void show_help(const char* file_name);

}  // namespace leaf
