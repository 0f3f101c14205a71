// Argument expansion: the command text split into words with double quotes
// and the escape character, and wildcard words replaced by the sorted names
// of the matching files.
#pragma once

#include <cstdint>

namespace leaf {

// The argument count and vector for the main routine; the first entry is the
// placeholder word "c".
struct ArgumentList {
    int count = 0;
    const char* const* vector = nullptr;
};

// Builds the command text from the shell's argv, splits and expands it.
// Ends the program with status 2 when the expansion runs out of room.
ArgumentList expand_arguments(int argc, char** argv);

}  // namespace leaf
