#include "startup/options.h"

#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace leaf {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The number the digits so far make, one more digit added; a number past
// count_limit stands at count_limit.
int32_t add_digit(int32_t number, char digit) {
    const int value = digit - '0';
    return number > (count_limit - value) / 10 ? count_limit : number * 10 + value;
}

// -[digits and letters]: the digits give the page length; every option
// argument starts the count again, so only the last one's digits count.
void option_argument(const char* arg, Options& options) {
    options.page_lines = 0;
    for (const char* p = arg + 1; *p; ++p) {
        switch (*p) {
        case 'd': options.verbose_prompt = true; break;
        case 'l': options.formfeed_stops = false; break;
        case 'f': options.fold_lines = false; break;
        case 'c': options.clear_mode = static_cast<int16_t>(options.clear_mode + 1); break;
        case 'i': options.smart_case = true; break;
        case 'I': options.ignore_case = true; break;
        case 'S': options.chop_lines = true; break;
        case 'N': options.line_numbers = true; break;
        case 'e': options.wait_at_end = true; break;
        default:
            if (is_digit(*p)) options.page_lines = add_digit(options.page_lines, *p);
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

// Reads the option arguments of args[first, count) into options; returns
// where the first name stands (count when there is none).
int scan_arguments(int first, int count, const char* const* args, Options& options) {
    int i = first;
    for (; i < count; ++i) {
        const char* arg = args[i];
        if (std::strcmp(arg, "--help") == 0) {
            options.help_asked = true;
        } else if (std::strcmp(arg, "--version") == 0) {
            options.version_asked = true;
        } else if (arg[0] == '-') {
            option_argument(arg, options);
        } else if (std::strcmp(arg, "+F") == 0) {
            options.follow = true;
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
    return i;
}

// The options of the defaults: the words that begin with - or +, split at
// blanks and tabs. A +/pattern points into the words, which the options
// keep.
void scan_defaults(const char* defaults, Options& options) {
    auto words = std::make_shared<std::vector<std::string>>();
    std::string word;
    for (const char* p = defaults;; ++p) {
        if (*p == ' ' || *p == '\t' || *p == '\0') {
            if (!word.empty() && (word[0] == '-' || word[0] == '+')) words->push_back(word);
            word.clear();
            if (*p == '\0') break;
        } else {
            word += *p;
        }
    }
    std::vector<const char*> args;
    for (const std::string& w : *words) args.push_back(w.c_str());
    scan_arguments(0, static_cast<int>(args.size()), args.data(), options);
    options.default_words = std::move(words);
    // Asked for on the command line only.
    options.help_asked = options.version_asked = false;
}

}  // namespace

Options scan_options(int argc, const char* const* argv, const char* defaults) {
    Options options;
    if (defaults) scan_defaults(defaults, options);
    const int32_t default_length = options.page_lines;
    options.page_lines = 0;  // only the command line's digits replace the defaults'
    const int i = scan_arguments(1, argc, argv, options);
    if (options.page_lines == 0) options.page_lines = default_length;
    options.file_names = argv + i;
    options.file_count = argc - i;
    return options;
}

}  // namespace leaf
