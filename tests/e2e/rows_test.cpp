// Rows as the terminal shows them: a row holds what fits in the width however
// many bytes it takes; chopped lines (-S) scrolled sideways with Right and
// Left; line numbers (-N) beside folded rows; the matches of the last search
// drawn in standout on every row drawn after it, and nothing else.
#include "harness.h"
#include "pager_bytes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace leaf::e2e {
namespace {

struct Size {
    int rows;
    int columns;
};

// A line and the text its one row must read back as.
struct WideLine {
    std::string bytes;
    std::string shown;
};

// Ideographs over all but 8 columns of the width: at 200 columns 96 of them,
// 192 columns in 288 bytes.
WideLine ideographs(int width) {
    const int n = (width - 8) / 2;
    WideLine line;
    for (int i = 0; i < n; ++i) {
        const uint32_t code = 0x4e00 + static_cast<uint32_t>(i * 7);
        std::string c;
        c += static_cast<char>(0xe0 | (code >> 12));
        c += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
        c += static_cast<char>(0x80 | (code & 0x3f));
        line.bytes += c;
        line.shown += c;
    }
    return line;
}

// Coloured words, each in a colour of its own and reset after it: at 200
// columns 40 of them, 159 columns and some 500 bytes of colour sequences.
WideLine coloured_words(int width) {
    const int n = std::min(40, (width + 1) / 5);
    WideLine line;
    for (int i = 0; i < n; ++i) {
        const std::string word = "w" + std::to_string(100 + i);
        if (i > 0) {
            line.bytes += " ";
            line.shown += " ";
        }
        line.bytes += "\x1b[1;3" + std::to_string(1 + i % 7) + ";4" + std::to_string(i % 8) + "m" +
                      word + "\x1b[0m";
        line.shown += word;
    }
    return line;
}

// A colour change before each character, over all but 2 columns of the
// width: at 80 columns 78 characters.
WideLine colour_per_character(int width) {
    WideLine line;
    for (int i = 0; i < width - 2; ++i) {
        const char c = static_cast<char>('a' + i % 26);
        line.bytes += "\x1b[38;5;" + std::to_string(16 + i) + "m" + c;
        line.shown += c;
    }
    line.bytes += "\x1b[m";
    return line;
}

TEST(Rows, ARowHoldsWhatFitsItsWidthWhateverItsBytes) {
    for (Size size : {Size{50, 200}, Size{25, 80}, Size{12, 40}}) {
        SCOPED_TRACE(testing::Message() << size.rows << "x" << size.columns);
        const std::vector<WideLine> lines = {ideographs(size.columns), coloured_words(size.columns),
                                             colour_per_character(size.columns)};
        std::string text;
        for (const WideLine& line : lines) text += line.bytes + "\nafter\n";
        Harness h(size.rows, size.columns);
        h.write_file("wide.txt", text + numbered(1, 50));
        h.start({"wide.txt"});
        h.wait_for_key_read();
        for (size_t i = 0; i < lines.size(); ++i) {
            const int row = static_cast<int>(2 * i);
            EXPECT_EQ(h.row(row), lines[i].shown) << "line " << i << "\n" << h.screen_text();
            EXPECT_EQ(h.row(row + 1), "after") << "line " << i << " took one row";
        }
        // The words keep their own colours to the last of them.
        const int last_word = static_cast<int>(lines[1].shown.size()) - 1;
        EXPECT_FALSE(h.look(2, last_word).default_colours);
        EXPECT_TRUE(h.look(2, last_word).bold);
        EXPECT_FALSE(h.look(4, size.columns - 3).default_colours);
        h.press({"q"});
        EXPECT_EQ(h.wait_for_exit(), ExitStatus::code(0));
        EXPECT_EQ(h.modes(), h.initial_modes());
    }
}

// Lines of 200 columns, each a run of its own digits between two marks: the
// columns it shows tell where the window stands.
std::string long_line(int i) {
    std::string line = "L" + std::to_string(i) + ":";
    while (line.size() < 200) line += static_cast<char>('a' + (line.size() / 10) % 26);
    return line;
}

std::string long_lines(int n) {
    std::string text;
    for (int i = 1; i <= n; ++i) text += long_line(i) + "\n";
    return text;
}

// What the window shows of a line from a column on at a width.
std::string window_of(const std::string& line, int64_t from, int width) {
    if (from >= static_cast<int64_t>(line.size())) return "";
    return line.substr(static_cast<size_t>(from), static_cast<size_t>(width));
}

TEST(Rows, ChoppedLinesScrollSideways) {
    for (Size size : {Size{25, 80}, Size{12, 40}}) {
        SCOPED_TRACE(testing::Message() << size.rows << "x" << size.columns);
        const int page = size.rows - 2;
        const int half = size.columns / 2;
        Harness h(size.rows, size.columns);
        h.write_file("long.txt", long_lines(100));
        h.start({"-S", "long.txt"});
        h.wait_for_key_read();
        // The screenful above the prompt: lines from first_line on, seen
        // from a column on.
        auto expect_window = [&](int64_t from, int first_line, const char* what) {
            const int prompt = h.cursor().row;
            for (int r = 0; r < page; ++r)
                ASSERT_EQ(h.row(prompt - page + r),
                          window_of(long_line(first_line + r), from, size.columns))
                    << what << ", row " << r << "\n" << h.screen_text();
            EXPECT_EQ(h.standout_text(prompt).rfind("--Leaf--(", 0), 0u) << what;
        };
        expect_window(0, 1, "each line one row, cut at the width");
        h.press({keys::right});
        h.wait_for_key_read();
        expect_window(half, 1, "Right: half the width");
        h.press({"7", keys::right});
        h.wait_for_key_read();
        expect_window(half + 7, 1, "a count of columns");
        h.press({keys::left});
        h.wait_for_key_read();
        expect_window(7, 1, "Left: half the width back");
        // The window stays where it is while paging on.
        h.press({" "});
        h.wait_for_key_read();
        expect_window(7, 1 + page, "the next screenful");
        h.press({"20", keys::left});
        h.wait_for_key_read();
        expect_window(0, 1 + page, "never before the lines' start");
        const int bells = h.bells();
        h.press({keys::left});
        h.wait_for_key_read();
        EXPECT_EQ(h.bells(), bells + 1) << "Left at the start rings the bell";
        expect_window(0, 1 + page, "nothing moved");
        // Past the end of every line the rows are empty.
        h.press({"300", keys::right});
        h.wait_for_key_read();
        expect_window(300, 1 + page, "far to the right");
        h.press({"q"});
        EXPECT_EQ(h.wait_for_exit(), ExitStatus::code(0));
    }
}

TEST(Rows, RightAndLeftRingTheBellWhenLinesFold) {
    Harness h;
    h.write_file("long.txt", long_lines(30));
    h.start({"long.txt"});
    h.wait_for_key_read();
    const std::string before = h.screen_text();
    h.press({keys::right, keys::left});
    h.wait_for_key_read();
    EXPECT_EQ(h.bells(), 2);
    EXPECT_EQ(h.screen_text(), before);
}

TEST(Rows, ASearchFindsTextPastTheCutAndScrollsToIt) {
    std::string text;
    for (int i = 1; i <= 100; ++i) {
        std::string line = "line " + std::to_string(i) + " " + std::string(100, '.');
        if (i == 40) line += "needle";
        text += line + "\n";
    }
    Harness h;
    h.write_file("hay.txt", text);
    h.start({"-S", "hay.txt"});
    h.press({"/needle\r"});
    h.wait_for_key_read();
    // Found: the screenful begins two lines above the line, which the search
    // tested whole past the cut, and the window has moved so that the needle
    // (at column 108) stands a quarter of the width from its left edge.
    const int found_row = h.cursor().row - 23 + 2;
    EXPECT_EQ(h.row(found_row - 2), std::string(20, '.')) << "line 38\n" << h.screen_text();
    EXPECT_EQ(h.row(found_row), std::string(20, '.') + "needle") << h.screen_text();
    EXPECT_EQ(h.standout_text(found_row), "needle");
    // Left draws the screen again from its top, seen from column 88 - 40.
    h.press({keys::left});
    h.wait_for_key_read();
    EXPECT_EQ(h.row(0), std::string(60, '.')) << "line 38";
    EXPECT_EQ(h.row(2), std::string(60, '.') + "needle") << h.screen_text();
    EXPECT_EQ(h.standout_text(2), "needle");
    for (int col = 60; col < 66; ++col) EXPECT_TRUE(h.look(2, col).reverse) << col;
    EXPECT_FALSE(h.look(2, 59).reverse);
    // A match the window shows already leaves it where it is.
    h.press({keys::home});
    h.wait_for_key_read();
    h.press({"/needle\r"});
    h.wait_for_key_read();
    EXPECT_EQ(h.row(h.cursor().row - 23 + 2), std::string(60, '.') + "needle") << h.screen_text();
    // The search back moves the window as the search forward does.
    h.press({keys::left, keys::end, "?needle\r"});
    h.wait_for_key_read();
    EXPECT_EQ(h.row(2), std::string(20, '.') + "needle") << h.screen_text();
    EXPECT_EQ(h.standout_text(2), "needle");
}

// "line N" with its number in the number column.
std::string numbered_row(int n) {
    std::string number = std::to_string(n);
    return std::string(7 - number.size(), ' ') + number + " line " + number;
}

TEST(Rows, LineNumbersBesideFoldedRows) {
    for (Size size : {Size{25, 80}, Size{12, 40}}) {
        SCOPED_TRACE(testing::Message() << size.rows << "x" << size.columns);
        const int text_width = size.columns - 8;
        std::string text = "first\n" + std::string(text_width + 5, 'w') + "\n\tx\n";
        text += numbered(4, 100);
        Harness h(size.rows, size.columns);
        h.write_file("n.txt", text);
        h.start({"-N", "n.txt"});
        h.wait_for_key_read();
        EXPECT_EQ(h.row(0), "      1 first");
        EXPECT_EQ(h.row(1), "      2 " + std::string(static_cast<size_t>(text_width), 'w'));
        EXPECT_EQ(h.row(2), "        wwwww") << "a folded row leaves the column blank";
        EXPECT_EQ(h.row(3), "      3         x") << "the tab stops of the text";
        EXPECT_EQ(h.row(4), "      4 line 4");
        // Paging on and drawing again keep the numbers.
        h.press({" "});
        h.wait_for_key_read();
        const int page = size.rows - 2;
        const int last = page - 1;  // the first screenful: the folded line takes two rows
        EXPECT_EQ(h.row(h.cursor().row - 1), numbered_row(last + page));
        h.press({keys::ctrl_l});
        h.wait_for_key_read();
        EXPECT_EQ(h.row(0), numbered_row(last + 1));
        h.press({"b"});
        h.wait_for_key_read();
        EXPECT_EQ(h.row(0), "      1 first");
        EXPECT_EQ(h.row(2), "        wwwww");
        // The end is reached without reading up to it: the lines there are
        // counted for their numbers all the same.
        h.press({"G"});
        h.wait_for_key_read();
        EXPECT_EQ(h.row(h.cursor().row - 1), numbered_row(100)) << h.screen_text();
        EXPECT_EQ(h.row(0), numbered_row(100 - page + 1));
    }
}

TEST(Rows, LineNumbersOnChoppedLinesAndPipedInput) {
    Harness h(12, 40);
    h.start(Launch{"-N", "-S"}.with_stdin(long_lines(20)));
    h.wait_for_key_read();
    EXPECT_EQ(h.row(0), "      1 " + long_line(1).substr(0, 32));
    EXPECT_EQ(h.row(9), "     10 " + long_line(10).substr(0, 32));
    h.press({keys::right});
    h.wait_for_key_read();
    // Half of the 32 columns the text has.
    EXPECT_EQ(h.row(0), "      1 " + long_line(1).substr(16, 32));
}

// --- Matches drawn in standout -----------------------------------------------

// The columns of a row whose cells are drawn in reverse video.
std::vector<int> reverse_columns(const Harness& h, int row) {
    std::vector<int> columns;
    for (int col = 0; col < h.columns(); ++col)
        if (h.look(row, col).reverse) columns.push_back(col);
    return columns;
}

std::vector<int> span(int from, int to) {
    std::vector<int> columns;
    for (int col = from; col < to; ++col) columns.push_back(col);
    return columns;
}

// Every fifth line holds "ab" twice, the others none; each line names its
// number.
std::string marked_text(int n) {
    std::string text;
    for (int i = 1; i <= n; ++i)
        text += "n" + std::to_string(i) + (i % 5 == 0 ? " xab yab z" : " plain") + "\n";
    return text;
}

// The reverse cells above the prompt are the matches of "ab" and nothing
// else, wherever the screen stands.
void expect_marks(const Harness& h, const std::string& what) {
    SCOPED_TRACE(what);
    const int prompt = h.cursor().row;
    for (int r = 0; r < prompt; ++r) {
        const std::string row = h.row(r);
        if (row.find(" xab yab z") != std::string::npos) {
            const int at = static_cast<int>(row.find("ab"));
            std::vector<int> expected = span(at, at + 2);
            for (int col : span(at + 4, at + 6)) expected.push_back(col);
            EXPECT_EQ(reverse_columns(h, r), expected) << row;
        } else {
            EXPECT_EQ(reverse_columns(h, r), std::vector<int>{}) << row;
        }
    }
    EXPECT_EQ(h.standout_text(prompt).rfind("--Leaf--", 0), 0u);
}

TEST(Rows, MatchesAreDrawnInStandoutOnEveryRowDrawnAfterASearch) {
    for (Size size : {Size{25, 80}, Size{15, 50}}) {
        SCOPED_TRACE(testing::Message() << size.rows << "x" << size.columns);
        Harness h(size.rows, size.columns);
        h.write_file("m.txt", marked_text(200));
        h.start({"m.txt"});
        h.wait_for_key_read();
        EXPECT_EQ(reverse_columns(h, 4), std::vector<int>{}) << "nothing before a search";
        h.press({"/ab\r"});
        h.wait_for_key_read();
        expect_marks(h, "after the search");
        h.press({" "});
        h.wait_for_key_read();
        expect_marks(h, "after paging on");
        h.press({"d"});
        h.wait_for_key_read();
        expect_marks(h, "after scrolling on");
        h.press({"b"});
        h.wait_for_key_read();
        expect_marks(h, "after moving back");
        h.press({keys::ctrl_l});
        h.wait_for_key_read();
        expect_marks(h, "after a redraw");
        // A search that finds nothing leaves the pattern in place.
        h.press({"/qqq\r"});
        h.wait_for_key_read();
        EXPECT_EQ(h.standout_text(h.cursor().row), "Pattern not found");
        h.press({" "});
        h.wait_for_key_read();
        // The rows are drawn for the new pattern, not the one before.
        for (int r = 0; r < h.cursor().row; ++r)
            EXPECT_EQ(reverse_columns(h, r), std::vector<int>{}) << "qqq is nowhere: " << h.row(r);
        h.press({"q"});
        EXPECT_EQ(h.wait_for_exit(), ExitStatus::code(0));
    }
}

TEST(Rows, AMatchKeepsTheTextsColoursAndTheTextGoesOnInThem) {
    std::string text = "plain \x1b[32mgreen match green\x1b[m plain\n";
    text += "\x1b[1mbold match\x1b[0m after\n";
    text += "a match over a reset: mat\x1b[mch\n";
    text += numbered(1, 40);
    Harness h;
    h.write_file("c.txt", text);
    h.start({"+/match", "c.txt"});
    h.wait_for_key_read();
    // The start-up search finds the first line: the screenful begins there.
    ASSERT_EQ(h.row(0), "plain green match green plain") << h.screen_text();
    EXPECT_EQ(reverse_columns(h, 0), span(12, 17));
    const CellLook green_match = h.look(0, 12);
    EXPECT_TRUE(green_match.reverse);
    EXPECT_FALSE(green_match.default_colours) << "the match stays green";
    EXPECT_FALSE(h.look(0, 18).reverse);
    EXPECT_FALSE(h.look(0, 18).default_colours) << "green goes on after the match";
    EXPECT_EQ(h.look(0, 24), CellLook{});
    EXPECT_EQ(reverse_columns(h, 1), span(5, 10));
    EXPECT_TRUE(h.look(1, 5).bold);
    EXPECT_EQ(h.look(1, 11), CellLook{});
    // The text's reset in the middle of the match does not end its standout.
    EXPECT_EQ(reverse_columns(h, 2), std::vector<int>({2, 3, 4, 5, 6, 22, 23, 24, 25, 26}));
    EXPECT_EQ(h.look(3, 0), CellLook{});
}

TEST(Rows, ABoldWordOfAManualPageIsMarkedWhole) {
    auto bold = [](const std::string& s) {
        std::string t;
        for (char c : s) t += std::string(1, c) + "\b" + c;
        return t;
    };
    auto underlined = [](const std::string& s) {
        std::string t;
        for (char c : s) t += std::string("_\b") + c;
        return t;
    };
    // Below the first screenful, where the searches find it.
    const std::string page = numbered(1, 30) + bold("NAME") + "\n       ls - list\n" +
                             bold("SYNOPSIS") + "\n       " + bold("ls") + " [" +
                             underlined("OPTION") + "]...\n" + numbered(31, 70);
    struct Case {
        const char* pattern;
        std::string row;  // the row the match is on, as shown
        int from, to;     // the columns marked
        CellLook look;    // of the first of them
    };
    const Case cases[] = {
        {"/SYNOPSIS\r", "SYNOPSIS", 0, 8, {true, false, true, true}},
        {"/OPT\r", "       ls [OPTION]...", 11, 14, {false, true, true, true}},
        {"/s \\[O\r", "       ls [OPTION]...", 8, 12, {true, false, true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        Harness h;
        h.write_file("ls.1", page);
        h.start({"ls.1"});
        h.press({c.pattern});
        h.wait_for_key_read();
        int row = 0;
        while (row < 24 && h.row(row) != c.row) ++row;
        ASSERT_LT(row, 24) << h.screen_text();
        EXPECT_EQ(reverse_columns(h, row), span(c.from, c.to));
        EXPECT_EQ(h.look(row, c.from), c.look);
    }
}

TEST(Rows, AMatchAcrossAFoldIsMarkedOnBothRows) {
    const std::string line = std::string(78, '.') + "needle" + std::string(10, '.');
    Harness h;
    h.write_file("f.txt", numbered(1, 30) + line + "\n" + numbered(31, 70));
    h.start({"f.txt"});
    h.press({"/needle\r"});
    h.wait_for_key_read();
    int row = 0;
    while (row < 24 && h.row(row).rfind(std::string(78, '.') + "ne", 0) != 0) ++row;
    ASSERT_LT(row, 24) << h.screen_text();
    EXPECT_EQ(reverse_columns(h, row), span(78, 80));
    EXPECT_EQ(reverse_columns(h, row + 1), span(0, 4));
}

}  // namespace
}  // namespace leaf::e2e
