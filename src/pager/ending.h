// The one way the pager ends: whatever ended it (the last input done, a
// command that quits, the break key during work, a write that failed)
// comes back here, which writes the last bytes and ends the process.
#pragma once

#include <functional>

#include "commands/outcome.h"

namespace leaf {

struct Session;

// Runs the pager's work and ends the process as it ends: show(0) after the
// last input (the output flushed), quit (the prompt erased, or a line end
// on the console), failed (status 1, nothing more written). The break key
// during the work ends it as quit does; a failed write with status 1, and a
// message on standard error unless the reader of the pipe has gone.
[[noreturn]] void run_to_end(Session& session, const std::function<Outcome()>& work);

}  // namespace leaf
