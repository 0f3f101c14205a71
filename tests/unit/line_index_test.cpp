// Line numbers the reader does not count until asked: places reached without
// reading up to them, the index of places whose line is known, and the
// counts made from it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "input/reader.h"
#include "screen/display_line.h"
#include "support.h"

namespace leaf {
namespace {

using testing::TempInput;

TEST(LinesAfter, AnUnknownLineStaysUnknown) {
    EXPECT_EQ(lines_after(5, 2), 7);
    EXPECT_EQ(lines_after(5, -5), 0);
    EXPECT_EQ(lines_after(unknown_line, 3), unknown_line);
    EXPECT_EQ(lines_after(unknown_line, -1), unknown_line);
}

TEST(LineIndex, KeepsPlacesApartAndFindsTheNearest) {
    LineIndex index;
    const int64_t spacing = LineIndex::least_spacing;
    index.note({0, 0});
    index.note({spacing / 2, 10});         // too close to the first
    index.note({spacing, 100});
    index.note({3 * spacing, 300});
    index.note({2 * spacing, unknown_line});  // no line: nothing to keep
    EXPECT_EQ(index.size(), 3);
    EXPECT_EQ(index.before(spacing - 1), (TextPosition{0, 0}));
    EXPECT_EQ(index.before(spacing), (TextPosition{spacing, 100}));
    EXPECT_EQ(index.before(10 * spacing), (TextPosition{3 * spacing, 300}));
    EXPECT_EQ(index.before_line(99), (TextPosition{0, 0}));
    // A place may lie inside its line: a line's own is no start for it.
    EXPECT_EQ(index.before_line(100), (TextPosition{0, 0}));
    EXPECT_EQ(index.before_line(101), (TextPosition{spacing, 100}));
    EXPECT_EQ(index.before_line(299), (TextPosition{spacing, 100}));
    EXPECT_EQ(index.before_line(5000), (TextPosition{3 * spacing, 300}));
}

TEST(LineIndex, StaysBoundedAndSpreadWhenFull) {
    LineIndex index;
    const int64_t spacing = LineIndex::least_spacing;
    for (int64_t i = 0; i < 3 * LineIndex::capacity; ++i) index.note({i * spacing, i});
    EXPECT_LT(index.size(), LineIndex::capacity);
    EXPECT_GT(index.size(), LineIndex::capacity / 4);
    // Whatever was thinned out, the nearest place kept is never after the
    // one asked for, and its line goes with its offset.
    for (int64_t i = 0; i < 3 * LineIndex::capacity; i += 97) {
        const TextPosition found = index.before(i * spacing);
        EXPECT_LE(found.offset, i * spacing);
        EXPECT_EQ(found.line * spacing, found.offset);
    }
}

// "line 0" to "line 499", every third line empty.
std::string numbered_text() {
    std::string text;
    for (int i = 0; i < 500; ++i) text += i % 3 == 1 ? "\n" : "line " + std::to_string(i) + "\r\n";
    return text;
}

// The line of every byte's place, counted by hand.
int64_t line_of(const std::string& text, int64_t offset) {
    int64_t line = 0;
    for (int64_t i = 0; i < offset; ++i) line += text[static_cast<size_t>(i)] == '\n';
    return line;
}

TEST(CountLine, APlaceReachedWithoutReadingIsCountedWhenAsked) {
    const std::string text = numbered_text();
    TempInput in(text);
    Reader& reader = in.reader();
    for (int64_t offset : {int64_t{0}, int64_t{1}, int64_t{57}, int64_t{1000},
                           static_cast<int64_t>(text.size()) - 1, static_cast<int64_t>(text.size())}) {
        SCOPED_TRACE(offset);
        ASSERT_TRUE(reader.seek({offset, unknown_line}));
        EXPECT_FALSE(reader.position().line_known());
        // Reading on keeps the line unknown, and the offset exact.
        const int64_t left = static_cast<int64_t>(text.size()) - offset;
        reader.skip_lines(2);
        EXPECT_FALSE(reader.position().line_known());
        EXPECT_LE(reader.position().offset - offset, left);
        EXPECT_EQ(line_of(text, reader.position().offset) - line_of(text, offset),
                  left == 0 ? 0 : std::min<int64_t>(2, line_of(text, offset + left) -
                                                          line_of(text, offset)));
        ASSERT_TRUE(reader.seek({offset, unknown_line}));
        ASSERT_TRUE(reader.count_line());
        EXPECT_EQ(reader.position(), (TextPosition{offset, line_of(text, offset)}));
        // Where it stood: the next byte read is the one at the offset.
        if (offset < static_cast<int64_t>(text.size())) {
            const int c = reader.next();
            const char at = text[static_cast<size_t>(offset)];
            EXPECT_EQ(c, at == '\r' ? '\n' : at);
        }
    }
}

TEST(CountLine, CountsFromTheNearestKnownPlace) {
    const std::string text = numbered_text();
    TempInput in(text);
    Reader& reader = in.reader();
    reader.skip_lines(300);
    const TextPosition known = reader.position();
    ASSERT_EQ(known.line, 300);
    // Leaving a known place keeps it.
    ASSERT_TRUE(reader.seek({static_cast<int64_t>(text.size()) - 3, unknown_line}));
    EXPECT_EQ(reader.lines().before(known.offset + 1), known);
    ASSERT_TRUE(reader.count_line());
    EXPECT_EQ(reader.position().line, line_of(text, static_cast<int64_t>(text.size()) - 3));
}

// Looking back from a place whose line is not known (whether a line begins
// there, as the rows ask after End) leaves no line made up in the index: the
// count made afterwards is the true one.
TEST(CountLine, LookingBackFromAnUnknownLineKeepsTheIndexTrue) {
    std::string text;
    for (int i = 0; i < 200000; ++i) text += "line " + std::to_string(i) + "\n";
    TempInput in(text);
    Reader& reader = in.reader();
    const auto size = static_cast<int64_t>(text.size());
    for (int64_t offset : {size / 2, size - 20, size / 3}) {
        SCOPED_TRACE(offset);
        const TextPosition place{offset, unknown_line};
        ASSERT_TRUE(reader.seek(place));
        line_begins_at(reader, place);
        ASSERT_TRUE(reader.count_line());
        EXPECT_EQ(reader.position().line, line_of(text, offset));
    }
}

TEST(SeekLine, GoesToTheStartOfALine) {
    const std::string text = numbered_text();
    TempInput in(text);
    Reader& reader = in.reader();
    for (int64_t line : {int64_t{0}, int64_t{1}, int64_t{2}, int64_t{250}, int64_t{499}}) {
        SCOPED_TRACE(line);
        ASSERT_TRUE(reader.seek_line(line));
        EXPECT_EQ(reader.position().line, line);
        EXPECT_EQ(line_of(text, reader.position().offset), line);
        const int64_t offset = reader.position().offset;
        EXPECT_TRUE(offset == 0 || text[static_cast<size_t>(offset - 1)] == '\n');
    }
    // Lines longer than the blocks a skip reads: the places it keeps lie
    // inside lines, and a jump still lands on the line's start.
    const int64_t length = 300000;
    std::string long_lines;
    for (int i = 0; i < 20; ++i) long_lines += std::string(length - 1, 'x') + "\n";
    TempInput long_in(long_lines);
    Reader& long_reader = long_in.reader();
    ASSERT_TRUE(long_reader.seek_line(19));
    ASSERT_GT(long_reader.lines().size(), 1);
    for (int64_t line = 19; line >= 0; --line) {
        SCOPED_TRACE(line);
        ASSERT_TRUE(long_reader.seek_line(line));
        EXPECT_EQ(long_reader.position(), (TextPosition{line * length, line}));
    }
    // Past the last line: the end.
    ASSERT_TRUE(reader.seek_line(600));
    EXPECT_EQ(reader.position().offset, static_cast<int64_t>(text.size()));
    EXPECT_EQ(reader.position().line, 500);
    EXPECT_TRUE(reader.at_end());
}

}  // namespace
}  // namespace leaf
