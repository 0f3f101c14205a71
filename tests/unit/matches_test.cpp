// The matches of the last pattern drawn in standout on the rows: found in
// each line's shown text, mapped back onto the things of the row, and
// nothing else of the row changed.
#include "screen/matches.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "input/reader.h"
#include "pattern/compiler.h"
#include "pattern/matcher.h"
#include "screen/display_line.h"
#include "support.h"

namespace leaf {
namespace {

using testing::TempInput;

const std::string on = "\x1b[7m";
const std::string off = "\x1b[27m";
std::string marked(const std::string& text) { return on + text + off; }

Program compiled(const char* pattern) {
    Program program;
    EXPECT_EQ(compile_pattern(reinterpret_cast<const uint8_t*>(pattern), program), nullptr) << pattern;
    return program;
}

struct MarkCase {
    const char* name;
    const char* pattern;  // nullptr: no search has set one
    std::string input;
    std::vector<std::string> rows;  // read one after the other from the place
    int16_t columns = 80;
    bool chop = false;
    int64_t shift = 0;
    bool numbers = false;
    TextPosition from{};     // where the rows begin
    bool begins_line = true; // whether a line begins there
    bool fold = true;
};

void run_cases(const std::vector<MarkCase>& cases) {
    for (const MarkCase& c : cases) {
        SCOPED_TRACE(c.name);
        Program program;
        if (c.pattern) program = compiled(c.pattern);
        RowLayout layout;
        layout.columns = c.columns;
        layout.chop_lines = c.chop;
        layout.shift = c.shift;
        layout.line_numbers = c.numbers;
        layout.fold_lines = c.fold;
        TempInput in(c.input);
        Reader& reader = in.reader();
        ASSERT_TRUE(reader.seek(c.from));
        RowMatches matches(&program);
        EXPECT_EQ(matches.active(), c.pattern != nullptr);
        bool swallow_newline = false;
        bool begins_line = c.begins_line;
        for (size_t i = 0; i < c.rows.size(); ++i) {
            matches.expect_rows(static_cast<int64_t>(c.rows.size() - i));
            const Row row = read_display_line(reader, layout, swallow_newline, {begins_line, &matches});
            begins_line = row.ends_line;
            EXPECT_EQ(row.bytes, c.rows[i]) << "row " << i;
        }
    }
}

TEST(RowMatches, MarkedRows) {
    const std::string long_start(100000, 'x');
    const std::string first_block(65530, 'y');  // its line feed ends 5 bytes before the stream's block
    run_cases({
        {"every match of the line", "b", "abcb\nb\n", {"a" + marked("b") + "c" + marked("b"), marked("b")}},
        {"adjacent matches run on", "a", "aab\n", {marked("aa") + "b"}},
        {"anchored at the line's start only", "^a", "aXa\n", {marked("a") + "Xa"}},
        {"at the line's end only", "a$", "aXa\n", {"aX" + marked("a")}},
        {"an empty match marks nothing", "x*", "abc\n", {"abc"}},
        {"no pattern, no marks", nullptr, "abc\n", {"abc"}},
        {"colours inside a match, the standout taken up again after each", "xy",
         "\x1b[31mx\x1b[32my\x1b[m z\n",
         {"\x1b[31m" + on + "x\x1b[32m" + on + "y\x1b[m" + on + off + " z"}},
        {"an overstruck word marked as it is shown", "ol", "b\bbo\bol\bld\bd\n",
         {"\x1b[1mb" + on + "ol" + off + "d\x1b[22m"}},
        {"an underlined word", "PT", "_\bO_\bP_\bT_\bI\n", {"\x1b[4mO" + on + "PT" + off + "I\x1b[24m"}},
        {"carriage returns are no part of the text", "ab", "a\r\rb\r\n", {marked("ab")}},
        {"a tab in a match is drawn as blanks", "a.b", "a\tb\n", {marked("a       b")}},
        // The blanks end the row as the tab would: after a tab to the last
        // column no combining mark is taken, and an unfolded piece ends at
        // its 255th byte still.
        {"a marked tab to the last column", "i.", "abcdefghi\t\xcc\x81\n",
         {"abcdefgh" + marked("i "), "\xcc\x81"}, 10},
        {"a marked tab in an unfolded piece", "\t", std::string(250, 'x') + "\tyyyyyyyyyy\n",
         {std::string(250, 'x') + marked("      ") + "yyyy", "yyyyyy"}, 80, false, 0, false, {}, true,
         false},
        {"a control character's caret form", "a.b", "a\x01" "b\n", {marked("a^Ab")}},
        {"a match across a fold", "9a", "0123456789abc\n", {"012345678" + marked("9"), marked("a") + "bc"},
         10},
        {"the number column is never marked", "1", "1\n", {"      1 " + marked("1")}, 80, false, 0,
         true},
        // Rows that begin inside a line, as a redraw draws them.
        {"a match begun before the row", "xa", "xxxxab\n", {marked("a") + "b"}, 80, false, 0, false,
         {4, 0}, false},
        {"no line begins inside one", "^ab", "xxxxab\n", {"ab"}, 80, false, 0, false, {4, 0}, false},
        {"far inside a line longer than the look back", "xa", long_start + "ab\n",
         {marked("a") + "b"}, 80, false, 0, false, {100000, 0}, false},
        {"far inside it, no line's start", "^x*ab", long_start + "ab\n", {"ab"}, 80, false, 0, false,
         {100000, 0}, false},
        // Chopped lines: what the window shows of the matches.
        {"a match past the cut is not shown", "ab", "ab........ab\n", {marked("ab") + "........"}, 10,
         true},
        {"a match across the window's left edge", "ab", "abcd\n", {marked("b") + "cd"}, 10, true, 1},
        {"the window far to the right on a long line", "ab", std::string(300000, 'x') + "xab\nz\n",
         {"x" + marked("ab"), ""}, 10, true, 300000},
        {"a line read around its place past the stream's block", "ab",
         first_block + "\n......ab......\n", {first_block.substr(0, 80), "......" + marked("ab") + "......"},
         80, true},
    });
}

// Rows read one after the other into a line far longer than what is matched
// at once: the matches are found again where the rows get to.
TEST(RowMatches, DeepInsideALongFoldedLine) {
    const Program program = compiled("ab");
    const std::string line = std::string(200003, 'x') + "ab" + std::string(74, 'x') + "ab\n";
    TempInput in(line);
    RowLayout layout;
    RowMatches matches(&program);
    bool swallow_newline = false;
    bool begins_line = true;
    std::vector<std::string> marked_rows;
    for (;;) {
        matches.expect_rows(23);
        const Row row = read_display_line(in.reader(), layout, swallow_newline, {begins_line, &matches});
        if (row.end_of_input) break;
        begins_line = row.ends_line;
        if (row.bytes.find(on) != std::string::npos) marked_rows.push_back(row.bytes);
    }
    // 200003 = 2500 rows of 80 and 3: "ab" in columns 3 and 4 of a row, and
    // again across its end.
    const std::vector<std::string> expected = {
        "xxx" + marked("ab") + std::string(74, 'x') + marked("a"),
        marked("b"),
    };
    EXPECT_EQ(marked_rows, expected);
}

// The matches of the line's shown text as the matcher finds them, one after
// the other: which of its bytes they cover.
std::vector<bool> covered(Matcher& matcher, const std::string& shown) {
    std::vector<bool> bytes(shown.size(), false);
    const auto* text = reinterpret_cast<const uint8_t*>(shown.data());
    const auto n = static_cast<int64_t>(shown.size());
    MatchExtent extent;
    for (int64_t from = 0; from <= n && matcher.find_match(text, n, from, extent) == 1;) {
        for (int64_t i = extent.start; i < extent.end; ++i) bytes[static_cast<size_t>(i)] = true;
        from = extent.end > extent.start ? extent.end : extent.end + 1;
    }
    return bytes;
}

// Random lines of letters, colour sequences, overstrike and carriage returns
// (some of them of letters alone), folded at random widths: the rows without
// the standout are the rows drawn without a pattern, and the characters in
// standout are those the matches cover, line by line.
TEST(RowMatches, TheMarksAreTheMatchesAndNothingElseChanges) {
    std::mt19937 random(7);
    const char* patterns[] = {"a", "ab", "b*c", "[ab]c", "^a", "c$", "a.c", "\\(a\\)\\1"};
    const std::string colours[] = {"\x1b[31m", "\x1b[m", "\x1b[1;32m", "\x1b[0m"};
    for (int round = 0; round < 300; ++round) {
        const char* pattern = patterns[random() % std::size(patterns)];
        const Program program = compiled(pattern);
        Matcher matcher(program);
        std::string text;
        std::vector<bool> expected;
        const bool letters_alone = random() % 3 == 0;
        for (int lines = 1 + static_cast<int>(random() % 4); lines > 0; --lines) {
            std::string line;
            std::string shown;
            const int n = static_cast<int>(random() % 60);
            for (int i = 0; i < n; ++i) {
                const char letter = "abc"[random() % 3];
                switch (letters_alone ? 5 : random() % 6) {
                case 0: line += colours[random() % 4]; break;
                case 1: line += std::string(1, letter) + "\b" + letter; shown += letter; break;
                case 2: line += "\r"; break;
                default: line += letter; shown += letter; break;
                }
            }
            text += line + "\n";
            const std::vector<bool> marks = covered(matcher, shown);
            expected.insert(expected.end(), marks.begin(), marks.end());
        }
        RowLayout layout;
        layout.columns = static_cast<int16_t>(10 + random() % 30);
        SCOPED_TRACE(::testing::Message() << "round " << round << ", " << pattern << " on "
                                          << ::testing::PrintToString(text));

        TempInput plain_input(text);
        TempInput marked_input(text);
        RowMatches none(nullptr);
        RowMatches matches(&program);
        bool plain_swallow = false;
        bool marked_swallow = false;
        bool begins_line = true;
        std::vector<bool> got;
        const int64_t rows_ahead = 1 + static_cast<int64_t>(random() % 6);
        for (;;) {
            matches.expect_rows(rows_ahead);
            const Row plain = read_display_line(plain_input.reader(), layout, plain_swallow, {true, &none});
            const Row row = read_display_line(marked_input.reader(), layout, marked_swallow,
                                              {begins_line, &matches});
            ASSERT_EQ(plain.end_of_input, row.end_of_input);
            if (row.end_of_input) break;
            begins_line = row.ends_line;
            // The row less the standout, and what stands in it.
            std::string without;
            bool standout = false;
            for (size_t i = 0; i < row.bytes.size();) {
                if (row.bytes.compare(i, on.size(), on) == 0) {
                    standout = true;
                    i += on.size();
                } else if (row.bytes.compare(i, off.size(), off) == 0) {
                    standout = false;
                    i += off.size();
                } else if (row.bytes[i] == '\x1b') {
                    const size_t end = row.bytes.find('m', i);
                    without += row.bytes.substr(i, end + 1 - i);
                    i = end + 1;
                } else {
                    got.push_back(standout);
                    without += row.bytes[i++];
                }
            }
            ASSERT_FALSE(standout) << "no standout outlasts its row";
            EXPECT_EQ(without, plain.bytes);
            EXPECT_EQ(row.column, plain.column);
        }
        EXPECT_EQ(got, expected);
    }
}

}  // namespace
}  // namespace leaf
