// Start-up: the standard handles, the terminal tests, the options with their
// defaults, the usage error and the break key; and the orderly quit.
#pragma once

#include <cstdint>

namespace leaf {

// What the option scan gives the file sequence, besides PagerState.
struct StartupResults {
    static constexpr int pattern_size = 80;
    uint8_t initial_pattern[pattern_size] = {};  // +/pattern: at most 79 bytes and a zero
    int16_t pattern_given = 0;
    int64_t initial_skip = 0;   // +linenum minus one: lines to skip first
    int16_t skip_given = 0;
    int16_t show_banners = 0;   // each named file is introduced by a banner
    int16_t lines_to_show = 0;  // lines for the next screenful of a named file
};

// Keeps the starting standard input as piped_input, re-points fd 0 at the
// console, sets output_redirected and input_is_pipe, chooses the output block.
void start_streams();
// Reads the options from argv[1..]; the rest become file_names. Applies the
// default page length and sets lines_to_show and show_banners.
void scan_options(int argc, const char* const* argv, StartupResults& results);
// The main routine: start-up, then the file sequence. Never returns.
[[noreturn]] void pager_main(int argc, const char* const* argv);
// The orderly quit: erase the prompt and flush, or a line feed on fd 2; then
// status 0 at once.
[[noreturn]] void quit_pager();

}  // namespace leaf
