// Running another program (the command interpreter, the editor) while the
// pager waits, with the terminal given back to it meanwhile.
#pragma once

#include <string>
#include <vector>

namespace leaf {

// Runs the program that name stands for (see find_program: a name without a
// slash is looked for on PATH, never in the current directory) with
// arguments as its argv, argv[0] included, through posix_spawn in the
// pager's environment, and waits for it. No shell reads the arguments. While
// it runs, the terminal has its original modes and SIGINT is ignored by the
// pager; afterwards the key modes are set again (the caller installs the
// break handler again). Returns false when the program could not be started;
// its own status is not reported.
bool run_program(const char* name, const std::vector<std::string>& arguments);

}  // namespace leaf
