#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "commands/session.h"
#include "screen/screen.h"
#include "startup/options.h"

namespace leaf {
namespace {

// What one scan leaves behind, in the fields the options touch.
struct Scan {
    int32_t page_lines;
    int16_t verbose_prompt;
    int16_t clear_mode;
    int16_t fold_lines;
    int16_t formfeed_stops;
    int file_count;
};

struct OptionCase {
    std::vector<const char*> args;  // after the program-name placeholder
    Scan expected;
};

// The page lengths the options give at start on a screen of rows, as the
// pager takes them: a length given by digits is kept whatever the screen's
// size, else the screenful follows the rows.
PageLengths pages_at_start(const Options& options, int rows) {
    auto session = std::make_unique<Session>();
    session->screen.set_size(rows, unknown_columns);
    take_options(*session, options);
    return session->pages;
}

// Each scan begins from nothing but its arguments; the names it leaves in
// file_names point into argv, which lives until the next scan. The page
// length is the one the options give on the usual screen of 25 rows.
class ScanOptions : public ::testing::Test {
protected:
    Scan scan(const std::vector<const char*>& args, Options& options) {
        argv.assign({"c"});
        argv.insert(argv.end(), args.begin(), args.end());
        options = scan_options(static_cast<int>(argv.size()), argv.data());
        pages = pages_at_start(options, unknown_rows);
        return {pages.page_lines, options.verbose_prompt, options.clear_mode,
                options.fold_lines, options.formfeed_stops, options.file_count};
    }

    std::vector<const char*> argv;
    PageLengths pages;
};

std::string describe(const std::vector<const char*>& args) {
    std::string text;
    for (const char* a : args) text += std::string(" ") + a;
    return text;
}

TEST_F(ScanOptions, PageLengthAndLetters) {
    const OptionCase cases[] = {
        {{"a"}, {23, 0, 0, 1, 1, 1}},
        {{"-c", "a"}, {24, 0, 1, 1, 1, 1}},
        {{"-cc", "a"}, {24, 0, 2, 1, 1, 1}},
        // A second option argument starts the count again at 0.
        {{"-10", "-d", "a"}, {23, 1, 0, 1, 1, 1}},
        // Digits accumulate across letters of one argument.
        {{"-1d0", "a"}, {10, 1, 0, 1, 1, 1}},
        {{"-1c2", "a"}, {12, 0, 1, 1, 1, 1}},
        {{"-0", "a"}, {23, 0, 0, 1, 1, 1}},
        {{"-fl", "a"}, {23, 0, 0, 0, 0, 1}},
        // Unknown letters, n included, are ignored; a lone '-' is an option.
        {{"-nxz5", "-", "a"}, {23, 0, 0, 1, 1, 1}},
        {{"-nxz5", "a"}, {5, 0, 0, 1, 1, 1}},
        // The length typed is the length, up to 2^31 - 1.
        {{"-40000", "a"}, {40000, 0, 0, 1, 1, 1}},
        {{"-65536", "a"}, {65536, 0, 0, 1, 1, 1}},
        {{"-99999999999", "a"}, {2147483647, 0, 0, 1, 1, 1}},
        // After the first name, everything is a name.
        {{"a", "-c", "+5"}, {23, 0, 0, 1, 1, 3}},
        {{"-d"}, {23, 1, 0, 1, 1, 0}},
        {{}, {23, 0, 0, 1, 1, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(describe(c.args));
        Options options;
        Scan got = scan(c.args, options);
        EXPECT_EQ(got.page_lines, c.expected.page_lines);
        EXPECT_EQ(got.verbose_prompt, c.expected.verbose_prompt);
        EXPECT_EQ(got.clear_mode, c.expected.clear_mode);
        EXPECT_EQ(got.fold_lines, c.expected.fold_lines);
        EXPECT_EQ(got.formfeed_stops, c.expected.formfeed_stops);
        EXPECT_EQ(got.file_count, c.expected.file_count);
    }
}

TEST_F(ScanOptions, FileNamesStartAtTheFirstName) {
    Options options;
    scan({"-d", "one", "-c", "+/x"}, options);
    ASSERT_EQ(options.file_count, 3);
    EXPECT_STREQ(options.file_names[0], "one");
    EXPECT_STREQ(options.file_names[1], "-c");
    EXPECT_STREQ(options.file_names[2], "+/x");
    EXPECT_EQ(options.clear_mode, 0);
    EXPECT_EQ(options.pattern_given, false);
}

TEST_F(ScanOptions, LineNumber) {
    struct LineCase {
        std::vector<const char*> args;
        int64_t skip;
    };
    const LineCase cases[] = {
        {{"+1"}, 0},
        {{"+0"}, -1},
        {{"+5"}, 4},
        {{"+"}, -1},
        {{"+3x5"}, 34},
        // 64-bit, not wrapped at 16 bits.
        {{"+100000"}, 99999},
        {{"+5000000000"}, 4999999999},
        // Saturates instead of overflowing.
        {{"+99999999999999999999999"}, INT64_MAX - 1},
        // A later one replaces the earlier.
        {{"+7", "+3"}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(describe(c.args));
        std::vector<const char*> args = c.args;
        args.push_back("a");
        Options options;
        scan(args, options);
        EXPECT_EQ(options.skip_given, true);
        EXPECT_EQ(options.initial_skip, c.skip);
        EXPECT_EQ(options.pattern_given, false);
        EXPECT_EQ(options.file_count, 1);
    }
}

// The pattern is kept whole, however long (it was once cut to 79 bytes).
TEST_F(ScanOptions, PatternIsKeptWhole) {
    std::string long_pattern = "+/" + std::string(100, 'p');
    struct PatternCase {
        std::vector<const char*> args;
        std::string pattern;
    };
    const PatternCase cases[] = {
        {{long_pattern.c_str()}, std::string(100, 'p')},
        {{"+/ab.*c"}, "ab.*c"},
        {{"+/"}, ""},
        {{long_pattern.c_str(), "+/xy"}, "xy"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(describe(c.args));
        std::vector<const char*> args = c.args;
        args.push_back("a");
        Options options;
        scan(args, options);
        EXPECT_EQ(options.pattern_given, true);
        ASSERT_NE(options.initial_pattern, nullptr);
        EXPECT_EQ(reinterpret_cast<const char*>(options.initial_pattern), c.pattern);
        EXPECT_EQ(options.skip_given, false);
    }
}

// The letters of the pager's newer options, alone and among the others.
TEST_F(ScanOptions, NewerLetters) {
    struct Case {
        std::vector<const char*> args;
        bool smart_case, ignore_case, chop_lines, line_numbers, wait_at_end, follow;
        int32_t page_lines;
    };
    const Case cases[] = {
        {{"-i", "a"}, true, false, false, false, false, false, 23},
        {{"-I", "a"}, false, true, false, false, false, false, 23},
        {{"-S", "a"}, false, false, true, false, false, false, 23},
        {{"-N", "a"}, false, false, false, true, false, false, 23},
        {{"-e", "a"}, false, false, false, false, true, false, 23},
        {{"+F", "a"}, false, false, false, false, false, true, 23},
        {{"-iSNe30", "+F", "a"}, true, false, true, true, true, true, 30},
        // +F alone is following; other words after + stay line numbers.
        {{"+Fx", "a"}, false, false, false, false, false, false, 23},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(describe(c.args));
        Options options;
        scan(c.args, options);
        EXPECT_EQ(options.smart_case, c.smart_case);
        EXPECT_EQ(options.ignore_case, c.ignore_case);
        EXPECT_EQ(options.chop_lines, c.chop_lines);
        EXPECT_EQ(options.line_numbers, c.line_numbers);
        EXPECT_EQ(options.wait_at_end, c.wait_at_end);
        EXPECT_EQ(options.follow, c.follow);
        EXPECT_EQ(pages.page_lines, c.page_lines);
        EXPECT_EQ(options.file_count, 1);
    }
}

// The defaults of the LEAF variable come first, in the command line's
// syntax; the command line's options come after them, and its page length
// wins when it gives one.
TEST(DefaultOptions, ComeBeforeTheCommandLine) {
    struct Case {
        const char* defaults;
        std::vector<const char*> args;
        int32_t page_lines;  // as given (0: none)
        bool smart_case, chop_lines, verbose_prompt;
        int file_count;
    };
    const Case cases[] = {
        {"-i", {"a"}, 0, true, false, false, 1},
        {"-20", {"-c", "a"}, 20, false, false, false, 1},
        {"-20", {"-30", "a"}, 30, false, false, false, 1},
        {"  -S\t-d  ", {"a", "b"}, 0, false, true, true, 2},
        // No names come from the defaults, and no --help.
        {"name -i --help", {"a"}, 0, true, false, false, 1},
        {"", {"a"}, 0, false, false, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.defaults);
        std::vector<const char*> argv{"c"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const Options options =
            scan_options(static_cast<int>(argv.size()), argv.data(), c.defaults);
        EXPECT_EQ(options.page_lines, c.page_lines);
        EXPECT_EQ(options.smart_case, c.smart_case);
        EXPECT_EQ(options.chop_lines, c.chop_lines);
        EXPECT_EQ(options.verbose_prompt, c.verbose_prompt);
        EXPECT_EQ(options.file_count, c.file_count);
        EXPECT_EQ(options.help_asked, false);
        EXPECT_STREQ(options.file_names[0], "a");
    }
}

// A +/pattern among the defaults lives as long as any copy of the options.
TEST(DefaultOptions, APatternOutlivesTheScan) {
    const char* argv[] = {"c", "a"};
    Options copy;
    {
        const Options options = scan_options(2, argv, "+/needle");
        copy = options;
    }
    ASSERT_TRUE(copy.pattern_given);
    EXPECT_STREQ(reinterpret_cast<const char*>(copy.initial_pattern), "needle");
}

// --- the screen's size -------------------------------------------------------

TEST(ScreenSize, RowsAndColumnsAndTheLengthsThatFollow) {
    struct Case {
        const char* name;
        int rows, columns;        // as the terminal tells them
        int16_t clear_mode;
        int16_t screen_rows, screen_columns, page_lines, scroll_lines;
    };
    const Case cases[] = {
        {"the usual console", 25, 80, 0, 25, 80, 23, 11},
        {"with -c", 25, 80, 1, 25, 80, 24, 11},
        {"a tall and wide window", 50, 200, 0, 50, 200, 48, 24},
        {"24 by 60", 24, 60, 0, 24, 60, 22, 11},
        {"10 by 40", 10, 40, 0, 10, 40, 8, 4},
        {"a size it does not know", 0, 0, 0, 25, 80, 23, 11},
        {"rows unknown only", 0, 132, 0, 25, 132, 23, 11},
        {"too small to page in", 2, 5, 0, 3, 10, 1, 1},
        {"the least", 3, 10, 1, 3, 10, 2, 1},
        {"the largest a field holds", 70000, 70000, 0, 32767, 32767, 32765, 16382},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Screen screen;
        PageLengths pages;
        screen.set_size(c.rows, c.columns);
        pages.follow(screen.rows, c.clear_mode);
        EXPECT_EQ(screen.rows, c.screen_rows);
        EXPECT_EQ(screen.layout.columns, c.screen_columns);
        EXPECT_EQ(pages.page_lines, c.page_lines);
        EXPECT_EQ(pages.scroll_lines, c.scroll_lines);
    }
}

TEST_F(ScanOptions, LengthsGivenByOptionsStayWhenTheSizeChanges) {
    Options options;
    Screen screen;
    scan({"-10", "a"}, options);
    EXPECT_EQ(pages.page_set, true);
    screen.set_size(50, 100);
    pages.follow(screen.rows, options.clear_mode);
    EXPECT_EQ(pages.page_lines, 10);
    EXPECT_EQ(pages.scroll_lines, 24);

    scan({"-c", "a"}, options);
    EXPECT_EQ(pages.page_set, false);
    screen.set_size(50, 100);
    pages.follow(screen.rows, options.clear_mode);
    EXPECT_EQ(pages.page_lines, 49);
}

TEST(ScreenSize, TheSizeAtStartGivesTheDefaultScreenful) {
    Screen screen;
    PageLengths pages;
    screen.set_size(40, 100);
    pages.follow(screen.rows, 0);
    // scan_options starts from the options alone, not from what was there.
    static const char* const argv[] = {"c", "a"};
    const Options options = scan_options(2, argv);
    EXPECT_EQ(options.page_lines, 0);
    pages = pages_at_start(options, screen.rows);
    EXPECT_EQ(pages.page_lines, 38);
    EXPECT_EQ(pages.page_set, false);
}

}  // namespace
}  // namespace leaf
