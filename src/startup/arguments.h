// Argument expansion: the command text split into words with double quotes
// and the escape character, and wildcard words replaced by the sorted names
// of the matching files.
#pragma once

#include <cstdint>

namespace leaf {

// Builds the command text from the shell's argv (see arguments.cpp), expands
// it and calls pager_main. Never returns.
[[noreturn]] void expand_arguments(int argc, char** argv);

}  // namespace leaf
