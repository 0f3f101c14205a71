#include "startup/options.h"

#include <cstring>
#include <limits>

#include "startup/pager_state.h"
#include "startup/screen_size.h"

namespace leaf {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// -[digits and letters]: the digits give the page length in 16-bit
// arithmetic, so a number beyond 32767 wraps; every option argument starts
// the count again, so only the last one's digits count.
void option_argument(const char* arg) {
    state.page_lines = 0;
    for (const char* p = arg + 1; *p; ++p) {
        switch (*p) {
        case 'd': state.verbose_prompt = 1; break;
        case 'l': state.formfeed_stops = 0; break;
        case 'f': state.fold_lines = 0; break;
        case 'c': state.clear_mode = static_cast<int16_t>(state.clear_mode + 1); break;
        default:
            if (is_digit(*p)) {
                state.page_lines = static_cast<int16_t>(state.page_lines * 10 + (*p - '0'));
            }
            break;
        }
    }
}

// +/pattern: the text whole (argv lives as long as the program), so that
// the compiler's own limit is the only one.
void pattern_argument(const char* text, StartupResults& results) {
    results.initial_pattern = reinterpret_cast<const uint8_t*>(text);
    results.pattern_given = 1;
}

// +linenum: every digit counts, anything else is skipped (+3x5 is 35). The
// number saturates instead of overflowing.
void line_argument(const char* text, StartupResults& results) {
    constexpr int64_t limit = std::numeric_limits<int64_t>::max();
    int64_t number = 0;
    for (const char* p = text; *p; ++p) {
        if (!is_digit(*p)) continue;
        int digit = *p - '0';
        number = number > (limit - digit) / 10 ? limit : number * 10 + digit;
    }
    results.initial_skip = number - 1;  // no digits: -1, which skips nothing
    results.skip_given = 1;
}

}  // namespace

void scan_options(int argc, const char* const* argv, StartupResults& results) {
    state.page_lines = 0;  // only the options' digits give a length
    int i = 1;
    for (; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "--help") == 0) {
            results.help_asked = 1;
        } else if (std::strcmp(arg, "--version") == 0) {
            results.version_asked = 1;
        } else if (arg[0] == '-') {
            option_argument(arg);
        } else if (arg[0] == '+') {
            if (arg[1] == '/') {
                pattern_argument(arg + 2, results);
            } else {
                line_argument(arg + 1, results);
            }
        } else {
            break;  // the first name: it and everything after it are file names
        }
    }
    // file_count is 16-bit: names past its range cannot be reached.
    constexpr int count_limit = std::numeric_limits<int16_t>::max();
    state.file_names = argv + i;
    state.file_count = static_cast<int16_t>(argc - i > count_limit ? count_limit : argc - i);

    // A length given by digits stays whatever the screen's size.
    state.page_lines_set = state.page_lines != 0 ? 1 : 0;
    if (state.page_lines == 0) state.page_lines = static_cast<int16_t>(default_page_lines());
    results.lines_to_show = state.page_lines;
    results.show_banners = state.file_count >= 2 ? 1 : 0;
}

}  // namespace leaf
