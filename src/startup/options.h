// The options: the command line's letters, digits, +linenum and +/pattern,
// and the file names after them.
#pragma once

#include <cstdint>

namespace leaf {

struct Options {
    bool verbose_prompt = false;  // -d: the prompt carries the long hint
    bool fold_lines = true;       // -f clears: lines wider than the screen are not folded
    bool formfeed_stops = true;   // -l clears: a form feed neither shows as ^L nor stops
    int16_t clear_mode = 0;       // -c, counted: clear the screen before each full page
    // The page length given by the digits of the last option argument, in
    // 16-bit arithmetic; 0 when none was given.
    int16_t page_lines = 0;
    const uint8_t* initial_pattern = nullptr;  // +/pattern: its text whole, in argv
    bool pattern_given = false;
    int64_t initial_skip = 0;  // +linenum minus one: lines to skip first
    bool skip_given = false;
    bool help_asked = false;     // --help: the usage, and where the manual is
    bool version_asked = false;  // --version
    const char* const* file_names = nullptr;  // the arguments after the options
    int16_t file_count = 0;
};

// Reads the options from argv[1..]; the first argument that is no option and
// everything after it are file names.
Options scan_options(int argc, const char* const* argv);

}  // namespace leaf
