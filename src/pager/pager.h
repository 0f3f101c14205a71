// The main routine: start-up of the standard handles, the options with their
// usage error, the break key, then the file sequence.
#pragma once

namespace leaf {

class InputStream;

// Keeps the starting standard input on stream as piped_input, re-points fd 0
// at the console, sets output_redirected and input_is_pipe, chooses the
// output block.
void start_streams(InputStream& piped);
// The main routine: start-up, then the file sequence. Never returns.
[[noreturn]] void pager_main(int argc, const char* const* argv);

}  // namespace leaf
