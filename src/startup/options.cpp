#include "startup/options.h"

#include <cstring>
#include <limits>

namespace leaf {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// -[digits and letters]: the digits give the page length in 16-bit
// arithmetic, so a number beyond 32767 wraps; every option argument starts
// the count again, so only the last one's digits count.
void option_argument(const char* arg, Options& options) {
    options.page_lines = 0;
    for (const char* p = arg + 1; *p; ++p) {
        switch (*p) {
        case 'd': options.verbose_prompt = true; break;
        case 'l': options.formfeed_stops = false; break;
        case 'f': options.fold_lines = false; break;
        case 'c': options.clear_mode = static_cast<int16_t>(options.clear_mode + 1); break;
        default:
            if (is_digit(*p)) {
                options.page_lines = static_cast<int16_t>(options.page_lines * 10 + (*p - '0'));
            }
            break;
        }
    }
}

// +/pattern: the text whole (argv lives as long as the program), so that
// the compiler's own limit is the only one.
void pattern_argument(const char* text, Options& options) {
    options.initial_pattern = reinterpret_cast<const uint8_t*>(text);
    options.pattern_given = true;
}

// +linenum: every digit counts, anything else is skipped (+3x5 is 35). The
// number saturates instead of overflowing.
void line_argument(const char* text, Options& options) {
    constexpr int64_t limit = std::numeric_limits<int64_t>::max();
    int64_t number = 0;
    for (const char* p = text; *p; ++p) {
        if (!is_digit(*p)) continue;
        int digit = *p - '0';
        number = number > (limit - digit) / 10 ? limit : number * 10 + digit;
    }
    options.initial_skip = number - 1;  // no digits: -1, which skips nothing
    options.skip_given = true;
}

}  // namespace

Options scan_options(int argc, const char* const* argv) {
    Options options;
    int i = 1;
    for (; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "--help") == 0) {
            options.help_asked = true;
        } else if (std::strcmp(arg, "--version") == 0) {
            options.version_asked = true;
        } else if (arg[0] == '-') {
            option_argument(arg, options);
        } else if (arg[0] == '+') {
            if (arg[1] == '/') {
                pattern_argument(arg + 2, options);
            } else {
                line_argument(arg + 1, options);
            }
        } else {
            break;  // the first name: it and everything after it are file names
        }
    }
    // file_count is 16-bit: names past its range cannot be reached.
    constexpr int count_limit = std::numeric_limits<int16_t>::max();
    options.file_names = argv + i;
    options.file_count = static_cast<int16_t>(argc - i > count_limit ? count_limit : argc - i);
    return options;
}

}  // namespace leaf
