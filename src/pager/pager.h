// The main routine: start-up of the standard handles, the options with their
// usage error, the break key, then the file sequence.
#pragma once

namespace leaf {

// The main routine: start-up, then the file sequence. Never returns.
[[noreturn]] void pager_main(int argc, const char* const* argv);

}  // namespace leaf
