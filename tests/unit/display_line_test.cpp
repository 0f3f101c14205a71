#include "screen/display_line.h"

#include <gtest/gtest.h>

#include <random>
#include <regex>
#include <string>
#include <vector>

#include "input/reader.h"
#include "screen/columns.h"
#include "support.h"

namespace leaf {
namespace {

using testing::ConsoleGuard;
using testing::FakeConsole;
using testing::TempInput;

// In a step: the input ended and there is no row. Distinct from every
// column, which can be negative.
constexpr int16_t mark = INT16_MIN;

int16_t column_of(const Row& row) { return row.end_of_input ? mark : row.column; }

// The layout of the usual 80 columns, with folding and form feeds as given.
RowLayout layout_of(bool fold, bool formfeed_stops, int16_t columns = unknown_columns) {
    return {columns, fold, formfeed_stops};
}

// One call of read_display_line and what it must give.
struct Step {
    std::string bytes;
    int16_t column;
    bool swallow;  // swallow_newline after the call
    int64_t line;  // the reader's line after the call
};

struct Case {
    const char* name;
    std::string input;
    std::vector<Step> steps;
    bool fold = true;
    bool formfeed_stops = true;
    bool swallow_before = false;
    int16_t pauses = 0;  // form feeds counted in the rows, all steps together
    // The rest of the layout: the width, chopped lines and their window,
    // line numbers.
    int16_t columns = unknown_columns;
    bool chop = false;
    int64_t shift = 0;
    bool numbers = false;
};

std::string repeat(int n, char c) { return std::string(static_cast<size_t>(n), c); }
std::string times(int n, const std::string& s) {
    std::string text;
    for (int i = 0; i < n; ++i) text += s;
    return text;
}

// The steps read one row after the other, as the screenful reads them: a
// row begins a line when the one before ended its line (the first row begins
// the input).
void run_cases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        FakeConsole console;
        ConsoleGuard guard(console);
        RowLayout layout = layout_of(c.fold, c.formfeed_stops, c.columns);
        layout.chop_lines = c.chop;
        layout.shift = c.shift;
        layout.line_numbers = c.numbers;
        bool swallow_newline = c.swallow_before;
        bool begins_line = true;
        int16_t pauses = 0;
        TempInput in(c.input);
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const Step& s = c.steps[i];
            const Row row = read_display_line(in.reader(), layout, swallow_newline, {begins_line});
            begins_line = row.ends_line;
            pauses = static_cast<int16_t>(pauses + row.form_feeds);
            EXPECT_EQ(column_of(row), s.column) << c.name << " #" << i;
            EXPECT_EQ(swallow_newline, s.swallow) << c.name << " #" << i;
            EXPECT_EQ(in.reader().position().line, s.line) << c.name << " #" << i;
            if (row.end_of_input) {
                EXPECT_EQ(row.bytes.size(), 0u) << c.name << " #" << i;
                continue;
            }
            EXPECT_EQ(row.bytes, s.bytes) << c.name << " #" << i;
            EXPECT_EQ(row.bytes.c_str()[row.bytes.size()], 0) << c.name << " #" << i;
        }
        EXPECT_EQ(pauses, c.pauses) << c.name;
    }
}

TEST(DisplayLine, ColumnRules) {
    run_cases({
        {"empty input", "", {{"", mark, 0, 0}, {"", mark, 0, 0}}},
        {"last line without newline", "abc", {{"abc", 3, 0, 0}, {"", mark, 0, 0}}},
        {"tab", "a\tb\n", {{"a\tb", 9, 0, 1}}},
        {"tabs from 0, 7 and 8", "\t\n1234567\t\n12345678\t\n",
         {{"\t", 8, 0, 1}, {"1234567\t", 8, 0, 2}, {"12345678\t", 16, 0, 3}}},
        {"backspace alone is a line", "\b\n", {{"\b", -1, 0, 1}, {"", mark, 0, 1}}},
        {"backspaces", "ab\b\b\n\b\t\n", {{"ab\b\b", 0, 0, 1}, {"\b\t", 0, 0, 2}}},
        // A byte 80h-9Fh on its own could act as a C1 control: it is shown
        // as its code. Other ill-formed bytes are written as they are.
        {"high bytes on their own", "\x80\xff\n", {{"<80>\xff", 5, 0, 1}}},
        {"UTF-8 characters take their widths", "\xc3\xa9\xe2\x80\x94\xf0\x9f\x99\x82\n",
         {{"\xc3\xa9\xe2\x80\x94\xf0\x9f\x99\x82", 4, 0, 1}}},
        {"a stray byte, and characters cut short", "\x80\xc3x\xe2\x80\n",
         {{"<80>\xc3x\xe2\x80", 7, 0, 1}}},
        {"controls show as carets, colours pass", "\x7f\x01\x1b[7m\n",
         {{"^?^A\x1b[7m", 4, 0, 1}}},
        {"nul bytes show as ^@", std::string("a\0b\n", 4), {{"a^@b", 4, 0, 1}}},
        {"carriage returns vanish", "ab\r\ncd\r\r\n", {{"ab", 2, 0, 1}, {"cd", 2, 0, 2}}},
        {"empty lines", "\n\n", {{"", 0, 0, 1}, {"", 0, 0, 2}, {"", mark, 0, 2}}},
    });
}

TEST(DisplayLine, Folding) {
    const std::string w80 = repeat(80, 'w');
    std::string eacute80;
    for (int i = 0; i < 80; ++i) eacute80 += "\xc3\xa9";
    run_cases({
        {"80 and a newline", w80 + "\nnext\n", {{w80, 80, 1, 0}, {"next", 4, 0, 2}}},
        {"81", w80 + "z\n", {{w80, 80, 1, 0}, {"z", 1, 0, 1}}},
        {"80 and an empty line", w80 + "\n\nx\n", {{w80, 80, 1, 0}, {"", 0, 0, 2}, {"x", 1, 0, 3}}},
        {"the tab that reaches 80", repeat(79, 'w') + "\tx\n",
         {{repeat(79, 'w') + "\t", 80, 1, 0}, {"x", 1, 0, 1}}},
        {"^L begun at column 79", repeat(79, 'w') + "\fy\n",
         {{repeat(79, 'w') + "^L", 81, 0, 0}, {"y", 1, 0, 1}}, 1, 1, 0, 1},
        {"no folding", repeat(100, 'w') + "\n", {{repeat(100, 'w'), 100, 0, 1}}, 0},
        {"80 UTF-8 characters fill the width", eacute80 + "\nnext\n",
         {{eacute80, 80, 1, 0}, {"next", 4, 0, 2}}},
        {"a fold keeps a character whole", repeat(79, 'w') + "\xe2\x80\x94z\n",
         {{repeat(79, 'w') + "\xe2\x80\x94", 80, 1, 0}, {"z", 1, 0, 1}}},
        {"a character cut short in the last column", repeat(79, 'w') + "\xe2z\n",
         {{repeat(79, 'w') + "\xe2", 80, 1, 0}, {"z", 1, 0, 1}}},
        {"80 without folding", w80 + "\n\n", {{w80, 80, 0, 1}, {"", 0, 0, 2}}, 0},
    });
}

// Wide characters, visible forms, colours and overstrike at the width of 80.
TEST(DisplayLine, ColumnModelAtTheFold) {
    const std::string a79 = repeat(79, 'a');
    const std::string a80 = repeat(80, 'a');
    const std::string cjk = "\xe4\xb8\xad";  // two columns
    const std::string bold80_raw = times(80, "b\bb");
    const std::string bold80 = "\x1b[1m" + repeat(80, 'b') + "\x1b[22m";
    run_cases({
        {"a wide character in the last column starts the next line", a79 + cjk + "\n",
         {{a79, 79, 0, 0}, {cjk, 2, 0, 1}}},
        {"forty of them fill the width", times(41, cjk) + "\n",
         {{times(40, cjk), 80, 1, 0}, {cjk, 2, 0, 1}}},
        {"a caret form in the last column starts the next line", a79 + "\x01\n",
         {{a79, 79, 0, 0}, {"^A", 2, 0, 1}}},
        {"a byte code that does not fit", repeat(77, 'a') + "\x9b\n",
         {{repeat(77, 'a'), 77, 0, 0}, {"<9B>", 4, 0, 1}}},
        {"a colour after a full line stays with it", a80 + "\x1b[m\nnext\n",
         {{a80 + "\x1b[m", 80, 1, 0}, {"next", 4, 0, 2}}},
        {"a combining mark on the last character", a80 + "\xcc\x81\nnext\n",
         {{a80 + "\xcc\x81", 80, 1, 0}, {"next", 4, 0, 2}}},
        {"a tab to the last column keeps only colours", a79 + "\t\x1b[m\xcc\x81\n",
         {{a79 + "\t\x1b[m", 80, 1, 0}, {"\xcc\x81", 0, 0, 1}}},
        {"a colour in the middle of a line takes no columns",
         "\x1b[31m" + a80 + "\x1b[0mz\n", {{"\x1b[31m" + a80 + "\x1b[0m", 80, 1, 0}, {"z", 1, 0, 1}}},
        {"overstrike", "a\bab\bb c_\bd\n", {{"\x1b[1mab\x1b[22m c\x1b[4md\x1b[24m", 5, 0, 1}}},
        {"bold and underlined", "_\bx\bx_\by\n", {{"\x1b[1;4mx\x1b[22my\x1b[24m", 2, 0, 1}}},
        {"a bold run over the fold", bold80_raw + "b\bb\n",
         {{bold80, 80, 1, 0}, {"\x1b[1mb\x1b[22m", 1, 0, 1}}},
        {"a tab ends a bold run", "a\ba\tx\n", {{"\x1b[1ma\x1b[22m\tx", 9, 0, 1}}},
        {"a pair in the last column", a79 + "x\bx\n", {{a79 + "\x1b[1mx\x1b[22m", 80, 1, 0}}},
    });
}

// On a width that is no multiple of 8 a tab past the last tab stop stops in
// the last column, as the terminal's does, without wrapping.
TEST(DisplayLine, TabPastTheLastTabStop) {
    const RowLayout layout = layout_of(true, true, 75);
    bool swallow_newline = false;
    TempInput stream(repeat(73, 'a') + "\tb\n" + repeat(70, 'a') + "\tc\n");
    Reader& reader = stream.reader();
    Row row = read_display_line(reader, layout, swallow_newline);
    EXPECT_EQ(column_of(row), 75);
    EXPECT_EQ(row.bytes, repeat(73, 'a') + "\t");
    EXPECT_EQ(swallow_newline, true);
    row = read_display_line(reader, layout, swallow_newline);
    EXPECT_EQ(column_of(row), 1);
    EXPECT_EQ(row.bytes, "b");
    EXPECT_EQ(column_of(read_display_line(reader, layout, swallow_newline)), 73)
        << "a tab stop before the width, then c";
}

// A trivially correct fold: things of known columns and bytes, put on a
// line until the next one no longer fits in the width (or in the buffer).
struct Piece {
    std::string bytes;  // the input
    std::string shown;  // what the line holds for it
    int columns;
};

std::vector<std::pair<std::string, int>> reference_fold(const std::vector<Piece>& pieces, int width,
                                                        size_t capacity = row_capacity) {
    std::vector<std::pair<std::string, int>> lines;
    std::string line;
    int column = 0;
    for (size_t i = 0; i < pieces.size(); ++i) {
        const Piece& p = pieces[i];
        const bool fits = column + p.columns <= width && line.size() + p.shown.size() <= capacity;
        if (!fits) {
            lines.emplace_back(line, column);
            line.clear();
            column = 0;
        }
        line += p.shown;
        column += p.columns;
        if (column >= width) {
            lines.emplace_back(line, column);
            line.clear();
            column = 0;
        }
    }
    if (!line.empty() || lines.empty()) lines.emplace_back(line, column);
    return lines;
}

TEST(DisplayLine, FoldAtEveryWidthThatMatters) {
    const Piece ascii{"x", "x", 1};
    const Piece wide{"\xe4\xb8\xad", "\xe4\xb8\xad", 2};
    const Piece emoji{"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80", 2};
    const Piece caret{"\x1b", "^[", 2};
    const Piece code{"\x85", "<85>", 4};
    const Piece accent{"\xc3\xa9", "\xc3\xa9", 1};
    const std::vector<std::pair<const char*, std::vector<Piece>>> texts = {
        {"ASCII", std::vector<Piece>(250, ascii)},
        {"CJK", std::vector<Piece>(150, wide)},
        {"a letter, then CJK", [&] {
             std::vector<Piece> v{ascii};
             v.insert(v.end(), 150, wide);
             return v;
         }()},
        {"emoji and accents", [&] {
             std::vector<Piece> v;
             for (int i = 0; i < 70; ++i) {
                 v.push_back(emoji);
                 v.push_back(accent);
             }
             return v;
         }()},
        {"visible forms", [&] {
             std::vector<Piece> v;
             for (int i = 0; i < 60; ++i) {
                 v.push_back(ascii);
                 v.push_back(caret);
                 v.push_back(code);
             }
             return v;
         }()},
    };
    // The least width, odd and even ones around the usual 80, and wide
    // screens, where a row takes many more bytes than columns: the width
    // alone ends it.
    for (int width : {10, 11, 23, 24, 39, 40, 59, 60, 79, 80, 81, 132, 200, 1000}) {
        for (const auto& [name, pieces] : texts) {
            SCOPED_TRACE(::testing::Message() << name << " at " << width);
            std::string input;
            for (const Piece& p : pieces) input += p.bytes;
            input += "\nend\n";
            const RowLayout layout = layout_of(true, true, static_cast<int16_t>(width));
            bool swallow_newline = false;
            TempInput stream(input);
            Reader& reader = stream.reader();
            std::vector<std::pair<std::string, int>> got;
            Row row;
            // Up to the newline; after a line that filled the width exactly it
            // is swallowed by the call that gives the next line.
            for (;;) {
                row = read_display_line(reader, layout, swallow_newline);
                ASSERT_NE(column_of(row), mark);
                if (reader.position().line == 2) break;
                got.emplace_back(row.bytes, row.column);
                if (reader.position().line == 1) {
                    row = read_display_line(reader, layout, swallow_newline);
                    break;
                }
            }
            EXPECT_EQ(column_of(row), 3) << "the next line follows";
            EXPECT_EQ(row.bytes, "end");
            const auto expected = reference_fold(pieces, width);
            ASSERT_EQ(got.size(), expected.size());
            for (size_t i = 0; i < got.size(); ++i) {
                EXPECT_EQ(got[i].first, expected[i].first) << "line " << i;
                EXPECT_EQ(got[i].second, expected[i].second) << "line " << i;
                EXPECT_LE(got[i].second, width) << "line " << i;
            }
        }
    }
}

// A row holds what fits in the width, however many bytes its characters
// and colour sequences take.
TEST(DisplayLine, ARowIsTheWidthWhateverItsBytes) {
    std::string cjk96;
    for (int i = 0; i < 96; ++i) cjk96 += "\xe4\xb8\xad";  // 192 columns, 288 bytes
    std::string words40;  // 159 columns, over 400 bytes of colour sequences
    for (int i = 0; i < 40; ++i) {
        if (i > 0) words40 += " ";
        words40 += "\x1b[3" + std::to_string(i % 8) + "m" + "w" + std::to_string(10 + i) + "\x1b[m";
    }
    std::string coloured78;  // a colour change before each of 78 characters
    for (int i = 0; i < 78; ++i) coloured78 += "\x1b[38;5;" + std::to_string(i) + "m" + "c";
    std::vector<Case> cases = {
        {"96 ideographs at 200 columns", cjk96 + "\nnext\n", {{cjk96, 192, 0, 1}, {"next", 4, 0, 2}}},
        {"40 coloured words at 200 columns", words40 + "\n", {{words40, 159, 0, 1}}},
        {"78 characters of a colour each at 80 columns", coloured78 + "\n", {{coloured78, 78, 0, 1}}},
    };
    cases[0].columns = cases[1].columns = 200;
    run_cases(cases);
}

// Chopped lines, at 10 columns: each line one row, cut at the width, seen
// from the window's column on; only the colours of what is passed over are
// kept.
TEST(DisplayLine, ChoppedLines) {
    std::vector<Case> cases = {
        {"a short line", "abc\n", {{"abc", 3, 0, 1}}},
        {"cut at the width, the rest passed over", "0123456789abcdef\nx\n",
         {{"0123456789", 10, 0, 1}, {"x", 1, 0, 2}}},
        {"no newline is swallowed after a full row", "0123456789\n\nx\n",
         {{"0123456789", 10, 0, 1}, {"", 0, 0, 2}, {"x", 1, 0, 3}}},
        {"the last line without a line feed", "0123456789abc",
         {{"0123456789", 10, 0, 0}, {"", mark, 0, 0}}},
        {"a wide character that does not fit ends the row", "012345678\xe4\xb8\xadx\ny\n",
         {{"012345678", 9, 0, 1}, {"y", 1, 0, 2}}},
        {"colours after the cut are kept, a reset drops those before it",
         "0123456789x\x1b[33my\x1b[mz\x1b[1m\n", {{"0123456789\x1b[m\x1b[1m", 10, 0, 1}}},
        {"a colour right after a full row stays with it", "0123456789\x1b[33mx\n",
         {{"0123456789\x1b[33m", 10, 0, 1}}},
        {"^L that does not fit is cut, and stops nothing", "012345678\f\n",
         {{"012345678", 9, 0, 1}}},
        {"^L in the row", "a\fb\n", {{"a^Lb", 4, 0, 1}}, 1, 1, 0, 1},
        {"a tab to the last column", "012345678\tx\n", {{"012345678\t", 10, 0, 1}}},
    };
    // Seen from column 4 on (and further).
    std::vector<Case> shifted = {
        {"the window", "0123456789abcdef\n", {{"456789abcd", 10, 0, 1}}},
        {"a line shorter than the shift", "ab\nc\n", {{"", 0, 0, 1}, {"", 0, 0, 2}}},
        {"colours before the window are kept", "\x1b[31ma\x1b[mb\x1b[32mcdefg\n",
         {{"\x1b[m\x1b[32mefg", 3, 0, 1}}},
        {"a wide character across the left edge shows a blank", "abc\xe4\xb8\xadxy\n",
         {{" xy", 3, 0, 1}}},
        {"a visible form across the left edge shows its end", "abc\x01xy\n", {{"Axy", 3, 0, 1}}},
        {"a tab off the tab stops becomes blanks", "a\tb\n", {{"    b", 5, 0, 1}}},
        {"a backspace inside the window", "abcde\bf\n", {{"e\bf", 1, 0, 1}}},
        {"a backspace at the left edge moves nothing", "abcd\bx\n", {{"", 0, 0, 1}}},
        {"an overstruck word across the edge", "abc" + std::string("d\bde\bef\bf") + "\n",
         {{"\x1b[1mef\x1b[22m", 2, 0, 1}}},
        {"^L across the edge", "abc\fx\n", {{"Lx", 2, 0, 1}}, 1, 1, 0, 1},
    };
    for (Case& c : shifted) c.shift = 4;
    // A window on the tab stops keeps tabs as tabs.
    shifted.push_back({"a tab on the tab stops", "01234567\tab\n", {{"\tab", 10, 0, 1}}});
    shifted.back().shift = 8;
    shifted.back().columns = 20;
    // Far to the right of a long line.
    shifted.push_back({"far into a long line", repeat(100000, 'x') + "yz\n", {{"yz", 2, 0, 1}}});
    shifted.back().shift = 100000;
    cases.insert(cases.end(), shifted.begin(), shifted.end());
    for (Case& c : cases) {
        c.chop = true;
        if (c.columns == unknown_columns) c.columns = 10;
    }
    run_cases(cases);
}

// Line numbers at 20 columns: right-aligned in 7 columns and a blank, the
// column blank on folded rows, the text 8 columns narrower.
TEST(DisplayLine, LineNumbers) {
    std::vector<Case> cases = {
        {"each line numbered", "a\nb\n", {{"      1 a", 9, 0, 1}, {"      2 b", 9, 0, 2}}},
        {"an empty line", "\n", {{"      1 ", 8, 0, 1}}},
        {"folded rows leave the column blank", "abcdefghijklmno\n",
         {{"      1 abcdefghijkl", 20, 1, 0}, {"        mno", 11, 0, 1}}},
        {"the swallowed newline begins the next line", "abcdefghijkl\nz\n",
         {{"      1 abcdefghijkl", 20, 1, 0}, {"      2 z", 9, 0, 2}}},
        {"a tab keeps the text's tab stops", "a\tb\n", {{"      1 a\tb", 17, 0, 1}}},
        {"a backspace stops at the text's first column", "\bx\n", {{"      1 x", 9, 0, 1}}},
        {"an unfolded piece", "abcdefghijklmnopqrstuvwxyz\n",
         {{"      1 abcdefghijklmnopqrstuvwxyz", 34, 0, 1}}, 0},
        {"chopped", "abcdefghijklmnopqrstuvwxyz\nx\n",
         {{"      1 abcdefghijkl", 20, 0, 1}, {"      2 x", 9, 0, 2}}},
    };
    for (Case& c : cases) {
        c.numbers = true;
        c.columns = 20;
    }
    cases.back().chop = true;
    run_cases(cases);
}

TEST(DisplayLine, LargeLineNumbersTakeTheColumnsTheyNeed) {
    FakeConsole console;
    ConsoleGuard guard(console);
    RowLayout layout = layout_of(true, true, 20);
    layout.line_numbers = true;
    TempInput in("a\tb\nc\n");
    Reader& reader = in.reader();
    ASSERT_TRUE(reader.seek({0, 12345677}));
    bool swallow_newline = false;
    // The text begins in column 9: the tab is written as blanks to the
    // text's tab stop.
    Row row = read_display_line(reader, layout, swallow_newline, {true});
    EXPECT_EQ(row.bytes, "12345678 a       b");
    EXPECT_EQ(row.column, 18);
    row = read_display_line(reader, layout, swallow_newline, {true});
    EXPECT_EQ(row.bytes, "12345679 c");
    // At 10 columns a number of 8 digits would leave the text one column.
    layout.columns = 10;
    ASSERT_TRUE(reader.seek({4, 12345678}));
    row = read_display_line(reader, layout, swallow_newline, {true});
    EXPECT_EQ(row.bytes, "        c");
}

TEST(DisplayLine, WhereALineBegins) {
    struct Place {
        const char* text;
        int64_t offset;
        bool begins;
    };
    const Place places[] = {
        {"ab\ncd", 0, true},       {"ab\ncd", 3, true},
        {"ab\ncd", 4, false},      {"ab\ncd", 2, false},
        {"ab\r\ncd", 4, true},     {"ab\n\r\rcd", 5, true},  // carriage returns after the line feed
        {"\r\fab", 2, true},       {"\fab", 1, true},        // the input's leading form feed
        {"x\fab", 2, false},       {"\n\fab", 2, false},
        {"\r\r\rab", 3, true},
    };
    for (const Place& p : places) {
        TempInput in(p.text);
        Reader& reader = in.reader();
        const TextPosition place{p.offset, 3};
        ASSERT_TRUE(reader.seek(place));
        EXPECT_EQ(line_begins_at(reader, place), p.begins)
            << ::testing::PrintToString(std::string(p.text)) << " at " << p.offset;
        EXPECT_EQ(reader.position(), place) << "the reader is left at the place";
    }
    // Far from the line feed, past the look back's first step.
    TempInput in("ab\n" + repeat(1000, '\r') + "x");
    ASSERT_TRUE(in.reader().seek({1003, 1}));
    EXPECT_TRUE(line_begins_at(in.reader(), {1003, 1}));
    ASSERT_TRUE(in.reader().seek({1004, 1}));
    EXPECT_FALSE(line_begins_at(in.reader(), {1004, 1}));
}

// The columns of a chopped line that a match in its shown text stands in,
// for the search to scroll the window to.
TEST(DisplayLine, ColumnsOfTheShownText) {
    struct Span {
        std::string line;
        int64_t shown_start, shown_end;
        int64_t start, end;
    };
    const Span spans[] = {
        {"abc\n", 1, 2, 1, 2},
        {"a\tbc", 2, 3, 8, 9},                             // a tab to its stop
        {"\xe4\xb8\xad" "x", 3, 4, 2, 3},                  // after a wide character
        {"\xe4\xb8\xad" "x", 1, 2, 0, 2},                  // inside one
        {"\x1b[31mab\x1b[m" "cd", 2, 4, 2, 4},             // colours take no bytes of it
        {"b\bbc", 1, 2, 1, 2},                             // the overstruck character once
        {"\x01z", 1, 2, 2, 3},                             // a control shown as ^A
        {"a\r\rb", 1, 2, 1, 2},                            // carriage returns dropped
        {"ab\ncd", 5, 6, 2, 2},                            // past the line's end
    };
    for (const Span& s : spans) {
        TempInput in("x\n" + s.line);
        const ColumnSpan span =
            shown_columns(in.reader(), RowLayout{}, {2, 1}, s.shown_start, s.shown_end);
        EXPECT_EQ(span.start, s.start) << ::testing::PrintToString(s.line);
        EXPECT_EQ(span.end, s.end) << ::testing::PrintToString(s.line);
    }
}

TEST(DisplayLine, SwallowedNewline) {
    run_cases({
        {"a newline first is skipped", "\nabc\n", {{"abc", 3, 0, 2}}, 1, 1, 1},
        {"other first bytes are taken", "abc\n", {{"abc", 3, 0, 1}}, 1, 1, 1},
        {"only one newline is skipped", "\n\n", {{"", 0, 0, 2}}, 1, 1, 1},
        {"kept at the end of input", "", {{"", mark, 1, 0}}, 1, 1, 1},
        {"skipped, then the end", "\n", {{"", mark, 1, 1}}, 1, 1, 1},
        {"kept after a last partial line", "ab", {{"ab", 2, 1, 0}, {"", mark, 1, 0}}, 1, 1, 1},
    });
}

TEST(DisplayLine, FormFeeds) {
    run_cases({
        {"shown as ^L", "x\fy\n", {{"x^Ly", 4, 0, 1}}, 1, 1, 0, 1},
        {"stored as it is", "x\fy\n", {{"x\fy", 2, 0, 1}}, 1, 0, 0, 0},
        {"each one raises the pause", "\f\f\n\f\n", {{"^L^L", 4, 0, 1}, {"^L", 2, 0, 2}}, 1, 1, 0, 3},
    });
}

// The 255-byte pieces of an unfolded line: the byte in hand starts the next
// piece, a newline right after a full piece ends it, and no row holds more
// than piece_capacity bytes. A folded row holds up to row_capacity.
TEST(DisplayLine, FullLineBuffer) {
    const std::string a255 = repeat(255, 'a');
    // Combining marks without a base: no columns, so folding never ends them.
    const std::string marks_full = times(row_capacity / 2 - 1, "\xcc\x80");
    const std::string one_short = times(row_capacity / 2 - 2, "\xcc\x80") + "\x1b[m";
    run_cases({
        {"255 and a newline", a255 + "\nb\n", {{a255, 255, 0, 1}, {"b", 1, 0, 2}}, 0},
        {"256", a255 + "bc\n", {{a255, 255, 0, 0}, {"bc", 2, 0, 1}}, 0},
        {"255 and a carriage return", a255 + "\r\n", {{a255, 255, 0, 1}, {"", mark, 0, 1}}, 0},
        {"255 at the end", a255, {{a255, 255, 0, 0}, {"", mark, 0, 0}}, 0},
        {"600", repeat(600, 'a') + "\n",
         {{a255, 255, 0, 0}, {a255, 255, 0, 0}, {repeat(90, 'a'), 90, 0, 1}}, 0},
        {"^L at 254", repeat(254, 'a') + "\fb\n", {{repeat(254, 'a'), 254, 0, 0}, {"^Lb", 3, 0, 1}}, 0, 1, 0, 1},
        {"^L one byte before a folded row is full", one_short + "\fb\n",
         {{one_short, 0, 0, 0}, {"^Lb", 3, 0, 1}}, 1, 1, 0, 1},
        {"a folded row of 64 KiB", marks_full + "\xcc\x80\xcc\x80\n",
         {{marks_full + "\xcc\x80", 0, 0, 0}, {"\xcc\x80", 0, 0, 1}}},
        {"^L at 253", repeat(253, 'a') + "\f\n", {{repeat(253, 'a') + "^L", 255, 0, 1}}, 0, 1, 0, 1},
        {"form feed at 254, stored as it is", repeat(254, 'a') + "\fb\n",
         {{repeat(254, 'a') + "\f", 254, 0, 0}, {"b", 1, 0, 1}}, 0, 0},
    });
}

// The offsets stay exact across pieces: the pushed-back byte is read again.
TEST(DisplayLine, ReadOffsetAcrossPieces) {
    FakeConsole console;
    ConsoleGuard guard(console);
    const RowLayout layout = layout_of(false, true);
    bool swallow_newline = false;
    TempInput in(repeat(300, 'a') + "\r\nb");
    Reader& reader = in.reader();
    read_display_line(reader, layout, swallow_newline);
    EXPECT_EQ(reader.position().offset, 255);
    const Row second = read_display_line(reader, layout, swallow_newline);
    EXPECT_EQ(reader.position().offset, 302);
    EXPECT_EQ(second.bytes.size(), 45u);
    EXPECT_EQ(read_display_line(reader, layout, swallow_newline).bytes, "b");
}

// What the shown text of a whole input is, colours left out: the things of
// next_shown one after the other, an overstruck character once.
std::string shown_without_colours(const std::string& input) {
    std::string text;
    const auto* bytes = reinterpret_cast<const uint8_t*>(input.data());
    const auto n = static_cast<int64_t>(input.size());
    for (int64_t i = 0; i < n;) {
        const Shown shown = next_shown(bytes + i, n - i, false, Reading::text);
        char form[shown_form_size];
        const int length = shown_form(bytes + i, shown, form);
        if (length > 0)
            text.append(form, static_cast<size_t>(length));
        else if (shown.kind == Shown::Kind::overstrike)
            text.append(input, static_cast<size_t>(i + shown.shown_at),
                        static_cast<size_t>(shown.shown_length));
        else if (shown.kind != Shown::Kind::colour)
            text.append(input, static_cast<size_t>(i), static_cast<size_t>(shown.length));
        i += shown.length;
    }
    return text;
}

// The SGR sequences taken out of a line: the text's own and the bold and
// underline of overstrike.
std::string without_colours(const std::string& line) {
    static const std::regex colour("\x1b\\[[0-9;:]*m");
    return std::regex_replace(line, colour, "");
}

// Nothing in the line could act on the terminal: no control byte but tab,
// backspace, a form feed stored as it is and the ESC of an SGR sequence, no
// byte 80h-9Fh outside a UTF-8 character, no C1 control as UTF-8 either.
void expect_harmless(const std::string& line, bool form_feeds) {
    const std::string text = without_colours(line);
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<uint8_t>(text[i]);
        if (c == '\t' || c == '\b' || (c == '\f' && form_feeds)) continue;
        ASSERT_FALSE(c < 0x20 || c == 0x7f) << "control byte " << int{c} << " at " << i;
        if (c >= 0xc2 && c <= 0xf4 && i + 1 < text.size()) {
            const auto next = static_cast<uint8_t>(text[i + 1]);
            ASSERT_FALSE(c == 0xc2 && next >= 0x80 && next <= 0x9f) << "C1 control at " << i;
            // A lead byte's continuation bytes are no C1 controls.
            for (int k = 0; k < continuations_after(c) && i + 1 < text.size(); ++k) {
                const auto b = static_cast<uint8_t>(text[i + 1]);
                if (b < 0x80 || b > 0xbf) break;
                ++i;
            }
            continue;
        }
        ASSERT_FALSE(c >= 0x80 && c <= 0x9f) << "stray byte " << int{c} << " at " << i;
    }
}

// Binary input and megabyte lines in every mode: every piece fits, every
// newline is counted once, nothing shown can act on the terminal, and without
// folding or ^L the pieces are the input as it is shown.
TEST(DisplayLine, ArbitraryInput) {
    std::mt19937 random(1);
    std::string binary;
    for (int i = 0; i < 400000; ++i) binary += static_cast<char>(random() % 256);
    std::string long_lines = repeat(2 * 1024 * 1024, 'x') + "\n" + repeat(70000, '\t') + "\n\f\f\f";
    for (const std::string* input : {&binary, &long_lines}) {
        std::string visible;  // the input without carriage returns
        int64_t newlines = 0;
        for (char ch : *input) {
            if (ch != '\r') visible += ch;
            if (ch == '\n') ++newlines;
        }
        const std::string expected = shown_without_colours(visible);
        for (bool fold : {false, true}) {
            for (bool stops : {false, true}) {
                FakeConsole console;
                ConsoleGuard guard(console);
                const RowLayout layout = layout_of(fold, stops);
                bool swallow_newline = false;
                TempInput in(*input);
                Reader& reader = in.reader();
                std::string joined;
                for (;;) {
                    int64_t line_before = reader.position().line;
                    const Row row = read_display_line(reader, layout, swallow_newline);
                    if (row.end_of_input) break;
                    ASSERT_LE(row.bytes.size(), static_cast<size_t>(capacity_of(layout)));
                    ASSERT_EQ(row.bytes.c_str()[row.bytes.size()], 0);
                    if (fold) {
                        ASSERT_LE(row.column, layout.columns + 1);
                    }
                    ASSERT_NO_FATAL_FAILURE(expect_harmless(row.bytes, !stops));
                    joined += without_colours(row.bytes);
                    if (reader.position().line > line_before) joined += '\n';
                }
                EXPECT_EQ(reader.position().line, newlines) << fold << stops;
                if (!fold && !stops) {
                    EXPECT_TRUE(joined == expected) << joined.size() << " of " << expected.size();
                }
            }
        }
    }
}

}  // namespace
}  // namespace leaf
