// The help display: leaf.hlp, found through LIBPATH, on a cleared screen.
#pragma once

namespace leaf {

// Clears the screen, copies LIBPATH + "leaf.hlp" (LIBPATH unset: the current
// directory) to it unchanged and draws the prompt below. "Can't open help
// file" through show_error when the file cannot be read.
void show_help(const char* file_name);

}  // namespace leaf
