// The options: the command line's letters, digits, +linenum and +/pattern,
// with their defaults.
#pragma once

#include <cstdint>

namespace leaf {

// What the option scan gives the file sequence, besides PagerState.
struct StartupResults {
    const uint8_t* initial_pattern = nullptr;  // +/pattern: its text whole, in argv
    int16_t pattern_given = 0;
    int64_t initial_skip = 0;   // +linenum minus one: lines to skip first
    int16_t skip_given = 0;
    int16_t show_banners = 0;   // each named file is introduced by a banner
    int16_t lines_to_show = 0;  // lines for the next screenful of a named file
    int16_t help_asked = 0;     // --help: the usage, and where the manual is
    int16_t version_asked = 0;  // --version
};

// Reads the options from argv[1..]; the rest become file_names. Applies the
// default page length and sets lines_to_show and show_banners.
void scan_options(int argc, const char* const* argv, StartupResults& results);

}  // namespace leaf
