// The help display: leaf.hlp, found through LIBPATH, on a cleared screen.
#pragma once

namespace leaf {

void show_help(const char* file_name);

}  // namespace leaf
