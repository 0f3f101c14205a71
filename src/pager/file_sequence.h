// The file sequence: the piped input, then each named file, checked, opened,
// introduced by a banner and paged or copied.
#pragma once

#include "startup/options.h"

namespace leaf {

class InputStream;

// Opens and checks a named file into stream; false when it is not to be paged
// (a message has been written). Sets formfeed_start.
bool open_input_file(const char* name, InputStream& stream, bool& formfeed_start);
// Pages every input, each named file through file, and ends the program with
// status 0.
[[noreturn]] void run_file_sequence(StartupResults& results, InputStream& file);

}  // namespace leaf
