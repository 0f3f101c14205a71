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
    int16_t page_lines;
    int16_t verbose_prompt;
    int16_t clear_mode;
    int16_t fold_lines;
    int16_t formfeed_stops;
    int16_t file_count;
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
        // 16-bit arithmetic: 40000 wraps to 40000 - 65536; 65536 wraps to 0,
        // which selects the default.
        {{"-40000", "a"}, {-25536, 0, 0, 1, 1, 1}},
        {{"-65536", "a"}, {23, 0, 0, 1, 1, 1}},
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
        EXPECT_EQ(screen.columns, c.screen_columns);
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
