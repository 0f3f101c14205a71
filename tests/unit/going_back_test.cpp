// Going back: an input kept as it is read from a pipe, the start of the line
// behind a place, and display lines counted backward, checked against the
// display lines read forward from the top.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "input/input_stream.h"
#include "input/reader.h"
#include "screen/display_line.h"
#include "support.h"

namespace leaf {
namespace {

using testing::TempInput;

// The read end of a pipe that holds the bytes and then ends; the bytes fit
// in the pipe's buffer.
int pipe_holding(const std::string& bytes) {
    int ends[2];
    EXPECT_EQ(::pipe(ends), 0);
    EXPECT_EQ(::write(ends[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(ends[1]);
    return ends[0];
}

std::string read_all(InputStream& stream) {
    std::string text;
    for (int c = stream.get(); c != end_of_input; c = stream.get()) text += static_cast<char>(c);
    return text;
}

TEST(KeptInput, APipeIsReadAgainFromItsCopy) {
    const std::string text = "one\ntwo\nthree\n";
    InputStream stream;
    stream.attach(pipe_holding(text));
    EXPECT_FALSE(stream.can_go_back());
    ASSERT_TRUE(stream.keep_for_going_back());
    EXPECT_TRUE(stream.can_go_back());
    EXPECT_EQ(read_all(stream), text);
    for (int64_t offset : {4, 0, 13, 14}) {
        ASSERT_TRUE(stream.seek(offset)) << offset;
        EXPECT_EQ(read_all(stream), text.substr(static_cast<size_t>(offset))) << offset;
    }
    EXPECT_FALSE(stream.seek(15)) << "past what was read";
    EXPECT_FALSE(stream.report_keep_loss());
    stream.close();
}

TEST(KeptInput, WhatWasBufferedBeforeKeepingIsKeptToo) {
    InputStream stream;
    stream.attach(pipe_holding("ab\ncd\n"));
    EXPECT_EQ(stream.get(), 'a');  // the whole block is in the buffer now
    ASSERT_TRUE(stream.keep_for_going_back());
    EXPECT_EQ(read_all(stream), "b\ncd\n");
    ASSERT_TRUE(stream.seek(0));
    EXPECT_EQ(read_all(stream), "ab\ncd\n");
    stream.close();
}

TEST(KeptInput, NoTemporaryFileMeansNoGoingBackToldOnce) {
    const char* saved = std::getenv("TMPDIR");
    const std::string before = saved ? saved : "";
    ::setenv("TMPDIR", "/nonexistent/leaf", 1);
    InputStream stream;
    stream.attach(pipe_holding("x\n"));
    EXPECT_FALSE(stream.keep_for_going_back());
    EXPECT_FALSE(stream.can_go_back());
    EXPECT_TRUE(stream.report_keep_loss());
    EXPECT_FALSE(stream.report_keep_loss()) << "told once";
    EXPECT_EQ(read_all(stream), "x\n") << "the input is read on";
    stream.close();
    if (saved)
        ::setenv("TMPDIR", before.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
}

TEST(KeptInput, AFileThatSeeksIsNotCopied) {
    TempInput in("abc");
    InputStream& stream = in.reader().stream();
    EXPECT_TRUE(stream.can_go_back());
    EXPECT_TRUE(stream.keep_for_going_back());
    EXPECT_EQ(read_all(stream), "abc");
    EXPECT_FALSE(stream.report_keep_loss());
}

TEST(StartOfLine, TheLineFeedBeforeThePlace) {
    const std::string text = "ab\n\ncd\r\nlong" + std::string(70000, 'x') + "\n";
    struct Case {
        int64_t at;
        int64_t start;
    };
    const Case cases[] = {
        {0, 0},   {1, 0},  {2, 0},  // "ab" and its line feed
        {3, 3},                     // the empty line
        {4, 4},   {6, 4},  {7, 4},  // "cd", its carriage return and line feed
        {8, 8},   {70012, 8},       // a line longer than the stream's buffer
        {70013, 70013},             // the end, after the last line feed
    };
    TempInput in(text);
    for (const Case& c : cases) {
        const TextPosition found = in.reader().start_of_line({c.at, 7});
        EXPECT_EQ(found.offset, c.start) << c.at;
        EXPECT_EQ(found.line, 7) << "the same line";
    }
}

// Every place a display line begins, read forward from the top, with a line
// that filled the width followed past its line feed, as it is shown.
std::vector<TextPosition> display_starts(Reader& reader, const RowLayout& layout,
                                        const TextPosition& top) {
    std::vector<TextPosition> starts;
    EXPECT_TRUE(reader.seek(top));
    bool swallow_newline = false;
    bool begins_line = line_begins_at(reader, top);
    for (;;) {
        const TextPosition here = reader.position();
        const Row row = read_display_line(reader, layout, swallow_newline, {begins_line});
        if (row.end_of_input) break;
        starts.push_back(here);
        begins_line = row.ends_line;
        if (swallow_newline) {
            const int c = reader.next();
            if (c == '\n') {
                swallow_newline = false;
                begins_line = true;
            } else {
                reader.unread(c);
            }
        }
    }
    // The end: where End counts from. The read that met it counts in no
    // offset.
    starts.push_back(reader.position());
    return starts;
}

// For every display line and every distance back, the place display_lines_before
// gives is the one that many display lines above, or the top.
void check_every_distance(const std::string& text, const RowLayout& layout, const TextPosition& top,
                          const char* name) {
    TempInput in(text);
    Reader& reader = in.reader();
    const std::vector<TextPosition> starts = display_starts(reader, layout, top);
    const int64_t count = static_cast<int64_t>(starts.size());
    for (int64_t i = 0; i < count; ++i) {
        for (int64_t back : {int64_t{1}, int64_t{2}, int64_t{3}, int64_t{23}, i, i + 1}) {
            if (back <= 0) continue;
            const TextPosition found = display_lines_before(
                reader, layout, starts[static_cast<size_t>(i)], back, top);
            const TextPosition& wanted = starts[static_cast<size_t>(std::max<int64_t>(0, i - back))];
            ASSERT_EQ(found.offset, wanted.offset)
                << name << ": display line " << i << ", back " << back << " in\n"
                << ::testing::PrintToString(text);
            ASSERT_EQ(found.line, wanted.line) << name << ": display line " << i << ", back " << back;
        }
    }
}

struct BackCase {
    const char* name;
    std::string text;
    bool fold = true;
    bool formfeed_stops = true;
    int16_t columns = 80;
    TextPosition top{};
    bool chop = false;
    bool numbers = false;
    int64_t shift = 0;
};

TEST(DisplayLinesBefore, EveryDistanceFromEveryLine) {
    const std::string w80(80, 'w');
    const BackCase cases[] = {
        {"short lines", "a\nbb\n\nccc\n"},
        {"no final line feed", "a\nbb"},
        {"a line folded three times", "x\n" + std::string(200, 'f') + "\ny\n"},
        {"lines of exactly the width", w80 + "\n" + w80 + "\n\n" + w80 + "\nz\n"},
        {"a width line at the end", "a\n" + w80 + "\n"},
        {"tabs and UTF-8 in a fold", std::string(75, 'a') + "\t\xc3\xa9\xc3\xa9" + std::string(90, 'b') + "\n"},
        {"carriage returns", "a\r\n" + std::string(100, 'c') + "\r\n\r\n"},
        {"form feeds shown as ^L", "a\fb\n\f\n" + std::string(79, 'p') + "\f\n"},
        {"a line of 255 bytes and more, unfolded", std::string(600, 'u') + "\nv\n", 0},
        {"a narrow screen", "abcdefghijklmnopqrstuvwxyz\n0123456789\n", 1, 1, 10},
        {"text after a leading form feed", "\fa\nb\nc\n", 1, 1, 80, {1, 0}},
        // Chopped, a line is one row however long.
        {"chopped lines", "x\n" + std::string(200, 'f') + "\n" + w80 + "\n\ny\n", 1, 1, 80, {}, true},
        {"chopped lines seen from column 70", "x\n" + std::string(200, 'f') + "\n" + w80 + "\nz",
         1, 1, 80, {}, true, false, 70},
        // Numbered, the text is 8 columns narrower.
        {"numbered lines", "a\n" + std::string(72, 'n') + "\n" + std::string(73, 'n') + "\n" +
                               std::string(200, 'f') + "\n",
         1, 1, 80, {}, false, true},
        {"numbered from a top inside a line", std::string(200, 'f') + "\nb\n", 1, 1, 80, {72, 0},
         false, true},
        {"numbered and chopped", "a\n" + std::string(200, 'f') + "\nb\n", 1, 1, 80, {}, true, true},
    };
    for (const BackCase& c : cases) {
        RowLayout layout{c.columns, c.fold, c.formfeed_stops};
        layout.chop_lines = c.chop;
        layout.line_numbers = c.numbers;
        layout.shift = c.shift;
        check_every_distance(c.text, layout, c.top, c.name);
    }
}

// Numbers of more than seven digits take more columns on the rows that begin
// a line, and the way back counts those rows as they are shown.
TEST(DisplayLinesBefore, LargeLineNumbers) {
    RowLayout layout;
    layout.line_numbers = true;
    const std::string text = std::string(71, 'a') + "\n" + std::string(72, 'b') + "\nc\n";
    TempInput in(text);
    Reader& reader = in.reader();
    const TextPosition top{0, 99999998};  // the first line is number 99999999, the next 100000000
    const std::vector<TextPosition> starts = display_starts(reader, layout, top);
    // 71 columns fill the row beside a number of 8 digits and its blank;
    // beside one of 9, 72 take a second row.
    ASSERT_EQ(starts.size(), 5u);
    EXPECT_EQ(starts[1].offset, 72);
    EXPECT_EQ(starts[2].offset, 72 + 70);
    for (size_t i = 1; i < starts.size(); ++i) {
        const TextPosition found = display_lines_before(reader, layout, starts[i], 1, top);
        EXPECT_EQ(found, starts[i - 1]) << i;
    }
}

TEST(DisplayLinesBefore, RandomTexts) {
    std::mt19937 random(20261224);
    const std::string pieces[] = {"a", "bc", "\n", "\t", "\xc3\xa9", "\r", "\f", std::string(79, 'x'),
                                  std::string(80, 'y'), std::string(81, 'z'), "\n\n"};
    for (int round = 0; round < 150; ++round) {
        std::string text;
        const int n = static_cast<int>(random() % 40);
        for (int i = 0; i < n; ++i) text += pieces[random() % std::size(pieces)];
        RowLayout layout;
        layout.fold_lines = random() % 4 != 0;
        layout.formfeed_stops = random() % 2 != 0;
        layout.chop_lines = random() % 4 == 0;
        layout.line_numbers = random() % 3 == 0;
        if (layout.chop_lines && random() % 2) layout.shift = random() % 90;
        check_every_distance(text, layout, {}, ("round " + std::to_string(round)).c_str());
    }
}

TEST(DisplayLinesBefore, NothingAboveTheTop) {
    const RowLayout layout;
    TempInput in("a\nb\n");
    const TextPosition top{};
    const TextPosition found = display_lines_before(in.reader(), layout, top, 5, top);
    EXPECT_EQ(found.offset, 0);
    const TextPosition none = display_lines_before(in.reader(), layout, {2, 1}, 0, top);
    EXPECT_EQ(none.offset, 2) << "no lines back stays";
}

// Lines far longer than a stretch of kept row starts, of plain runs and of
// everything that is not plain (tabs, UTF-8 and wide characters, colours,
// overstrike, control characters): going back with the row starts kept from
// call to call gives the places that reading from the line's start gives,
// from every place asked in any order, and a new width is laid out afresh.
TEST(DisplayLinesBefore, RowStartsKeptOverLongLines) {
    std::mt19937 random(20261225);
    const std::string pieces[] = {std::string(3000, 'p'), std::string(81, 'q'), "r", "\t",
                                  "\xc3\xa9", "\xe4\xb8\xad", "\x1b[1m", "\x1b[0m", "_\bu",
                                  "\x01", " "};
    std::string text = "first\n";
    for (int line = 0; line < 3; ++line) {
        std::string long_line;
        while (long_line.size() < 3 * RowStarts::least_spacing)
            long_line += pieces[random() % std::size(pieces)];
        text += long_line + "\n";
        text += "between\n";
    }
    TempInput in(text);
    Reader& reader = in.reader();
    RowStarts kept;
    for (int16_t columns : {int16_t{80}, int16_t{37}, int16_t{80}}) {
        SCOPED_TRACE(columns);
        const RowLayout layout{columns, true, true};
        const std::vector<TextPosition> starts = display_starts(reader, layout, {});
        const int64_t count = static_cast<int64_t>(starts.size());
        std::vector<int64_t> asked;
        for (int64_t i = 0; i < count; i += 1 + static_cast<int64_t>(random() % 200)) asked.push_back(i);
        std::shuffle(asked.begin(), asked.end(), random);
        asked.push_back(count - 1);
        for (int64_t i : asked) {
            for (int64_t back : {int64_t{1}, int64_t{23}, int64_t{46}, int64_t{2000}}) {
                int64_t rows = 0;
                const TextPosition found = display_lines_before(
                    reader, layout, starts[static_cast<size_t>(i)], back, {}, &rows, &kept);
                const TextPosition& wanted =
                    starts[static_cast<size_t>(std::max<int64_t>(0, i - back))];
                ASSERT_EQ(found, wanted) << "row " << i << ", back " << back;
                EXPECT_EQ(rows, std::min(back, i));
            }
        }
    }
}

}  // namespace
}  // namespace leaf
