// Running the command interpreter for a shell escape.
#pragma once

namespace leaf {

// Runs argv {interpreter, "-c", command} with posix_spawn in the pager's
// environment and waits for it. While it runs, the terminal has its original
// modes and SIGINT is ignored by the pager; afterwards the key modes are set
// again (the caller installs the break handler again). Returns false when the
// interpreter could not be started; the command's own status is not reported.
bool run_program(const char* interpreter, const char* command);

}  // namespace leaf
