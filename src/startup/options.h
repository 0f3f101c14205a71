// The options: the command line's letters, digits, +linenum and +/pattern,
// and the file names after them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace leaf {

// The most a count, a page length or a line number typed holds; a longer
// number of digits stands for it.
constexpr int32_t count_limit = INT32_MAX;

struct Options {
    bool verbose_prompt = false;  // -d: the prompt carries the long hint
    bool fold_lines = true;       // -f clears: lines wider than the screen are not folded
    bool formfeed_stops = true;   // -l clears: a form feed neither shows as ^L nor stops
    int16_t clear_mode = 0;       // -c, counted: clear the screen before each full page
    bool smart_case = false;      // -i: a pattern without capitals ignores case
    bool ignore_case = false;     // -I: case never counts in a pattern
    bool chop_lines = false;      // -S: each line one row, cut at the width
    bool line_numbers = false;    // -N: each line begins with its number
    bool wait_at_end = false;     // -e: the end of the last input shows a prompt and waits
    bool follow = false;          // +F: start by following the end of the first input
    // The page length given by the digits of the last option argument (up to
    // count_limit); 0 when none was given.
    int32_t page_lines = 0;
    const uint8_t* initial_pattern = nullptr;  // +/pattern: its text whole, in argv
    bool pattern_given = false;
    int64_t initial_skip = 0;  // +linenum minus one: lines to skip first
    bool skip_given = false;
    bool help_asked = false;     // --help: the usage, and where the manual is
    bool version_asked = false;  // --version
    const char* const* file_names = nullptr;  // the arguments after the options
    int file_count = 0;
    // The words of the defaults, which initial_pattern may point into; every
    // copy of the options keeps them.
    std::shared_ptr<const std::vector<std::string>> default_words;
};

// Reads the options from argv[1..]; the first argument that is no option and
// everything after it are file names. defaults (the LEAF environment
// variable, or nullptr) holds options in the same syntax, separated by
// blanks, taken first: the command line's own come after them and win (a
// page length given on the command line replaces the one of the defaults,
// which holds otherwise). Words of the defaults that are no options are
// passed over.
Options scan_options(int argc, const char* const* argv, const char* defaults = nullptr);

}  // namespace leaf
