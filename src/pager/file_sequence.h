// The file sequence: the piped input, then each named file, checked, opened,
// introduced by a banner and paged or copied.
#pragma once

#include "commands/outcome.h"

namespace leaf {

struct Input;
struct Session;

// Opens and checks a named file into input; false when it is not to be
// paged (a message has been written, and the input counts as failed). Sets
// formfeed_start.
bool open_input_file(Session& session, const char* name, Input& input, bool& formfeed_start);
// Pages the piped input (when there is one) and every named file, each
// through file; returns how the pager ends: show(0) after the last input,
// or quit, failed.
Outcome run_file_sequence(Session& session, Input& piped, Input& file);

}  // namespace leaf
