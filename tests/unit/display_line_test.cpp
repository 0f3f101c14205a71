#include "screen/display_line.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "input/input_stream.h"
#include "support.h"

namespace leaf {
namespace {

using testing::ConsoleGuard;
using testing::FakeConsole;
using testing::TempInput;

std::string stored_line(int16_t length) {
    return std::string(reinterpret_cast<const char*>(state.line_buffer), static_cast<size_t>(length));
}

constexpr int16_t mark = end_of_input_mark;

// One call of read_display_line and what it must give.
struct Step {
    std::string bytes;
    int16_t column;
    int16_t swallow;  // swallow_newline after the call
    int64_t line;     // current_line after the call
};

struct Case {
    const char* name;
    std::string input;
    std::vector<Step> steps;
    int16_t fold = 1;
    int16_t formfeed_stops = 1;
    int16_t swallow_before = 0;
    int16_t pauses = 0;  // formfeed_pause after the last step
};

std::string repeat(int n, char c) { return std::string(static_cast<size_t>(n), c); }

void run_cases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        FakeConsole console;
        ConsoleGuard guard(console);
        state.fold_lines = c.fold;
        state.formfeed_stops = c.formfeed_stops;
        state.swallow_newline = c.swallow_before;
        TempInput in(c.input);
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const Step& s = c.steps[i];
            std::memset(state.line_buffer, 0x55, sizeof state.line_buffer);
            int16_t length = -7;
            int16_t column = read_display_line(*in, length);
            EXPECT_EQ(column, s.column) << c.name << " #" << i;
            EXPECT_EQ(state.swallow_newline, s.swallow) << c.name << " #" << i;
            EXPECT_EQ(state.current_line, s.line) << c.name << " #" << i;
            if (column == mark) {
                EXPECT_EQ(length, 0) << c.name << " #" << i;
                continue;
            }
            EXPECT_EQ(stored_line(length), s.bytes) << c.name << " #" << i;
            EXPECT_EQ(state.line_buffer[length], 0) << c.name << " #" << i;
        }
        EXPECT_EQ(state.formfeed_pause, c.pauses) << c.name;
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
        {"high bytes count one", "\x80\xff\n", {{"\x80\xff", 2, 0, 1}}},
        {"a UTF-8 character counts one", "\xc3\xa9\xe2\x80\x94\xf0\x9f\x99\x82\n",
         {{"\xc3\xa9\xe2\x80\x94\xf0\x9f\x99\x82", 3, 0, 1}}},
        {"stray and cut-short continuations count one", "\x80\xc3x\xe2\x80\n",
         {{"\x80\xc3x\xe2\x80", 4, 0, 1}}},
        {"controls count none", "\x7f\x01\x1b[7m\n", {{"\x7f\x01\x1b[7m", 3, 0, 1}}},
        {"nul bytes are stored", std::string("a\0b\n", 4), {{std::string("a\0b", 3), 2, 0, 1}}},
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

// The 255-byte limit: the byte in hand starts the next piece, a newline right
// after a full piece ends it, and nothing is written past line_buffer.
TEST(DisplayLine, FullLineBuffer) {
    const std::string a255 = repeat(255, 'a');
    const std::string ctl254 = repeat(254, '\x01');  // no columns: folding never ends it
    run_cases({
        {"255 and a newline", a255 + "\nb\n", {{a255, 255, 0, 1}, {"b", 1, 0, 2}}, 0},
        {"256", a255 + "bc\n", {{a255, 255, 0, 0}, {"bc", 2, 0, 1}}, 0},
        {"255 and a carriage return", a255 + "\r\n", {{a255, 255, 0, 1}, {"", mark, 0, 1}}, 0},
        {"255 at the end", a255, {{a255, 255, 0, 0}, {"", mark, 0, 0}}, 0},
        {"600", repeat(600, 'a') + "\n",
         {{a255, 255, 0, 0}, {a255, 255, 0, 0}, {repeat(90, 'a'), 90, 0, 1}}, 0},
        {"^L at 254", repeat(254, 'a') + "\fb\n", {{repeat(254, 'a'), 254, 0, 0}, {"^Lb", 3, 0, 1}}, 0, 1, 0, 1},
        {"^L at 254 with folding", ctl254 + "\fb\n", {{ctl254, 0, 0, 0}, {"^Lb", 3, 0, 1}}, 1, 1, 0, 1},
        {"^L at 253", repeat(253, 'a') + "\f\n", {{repeat(253, 'a') + "^L", 255, 0, 1}}, 0, 1, 0, 1},
        {"form feed at 254, stored as it is", repeat(254, 'a') + "\fb\n",
         {{repeat(254, 'a') + "\f", 254, 0, 0}, {"b", 1, 0, 1}}, 0, 0},
    });
}

// The offsets stay exact across pieces: the pushed-back byte is read again.
TEST(DisplayLine, ReadOffsetAcrossPieces) {
    FakeConsole console;
    ConsoleGuard guard(console);
    state.fold_lines = 0;
    TempInput in(repeat(300, 'a') + "\r\nb");
    int16_t length = 0;
    read_display_line(*in, length);
    EXPECT_EQ(state.read_offset, 255);
    read_display_line(*in, length);
    EXPECT_EQ(state.read_offset, 302);
    EXPECT_EQ(length, 45);
    read_display_line(*in, length);
    EXPECT_EQ(stored_line(length), "b");
}

// Binary input and megabyte lines in every mode: every piece fits, every
// newline is counted once, and without folding or ^L the pieces are the input.
TEST(DisplayLine, ArbitraryInput) {
    std::mt19937 random(1);
    std::string binary;
    for (int i = 0; i < 400000; ++i) binary += static_cast<char>(random() % 256);
    std::string long_lines = repeat(2 * 1024 * 1024, 'x') + "\n" + repeat(70000, '\t') + "\n\f\f\f";
    for (const std::string* input : {&binary, &long_lines}) {
        std::string expected;  // the input without carriage returns
        int64_t newlines = 0;
        for (char ch : *input) {
            if (ch != '\r') expected += ch;
            if (ch == '\n') ++newlines;
        }
        for (int16_t fold : {0, 1}) {
            for (int16_t stops : {0, 1}) {
                FakeConsole console;
                ConsoleGuard guard(console);
                state.fold_lines = fold;
                state.formfeed_stops = stops;
                TempInput in(*input);
                std::string joined;
                int16_t length = 0;
                for (;;) {
                    int64_t line_before = state.current_line;
                    int16_t column = read_display_line(*in, length);
                    if (column == mark) break;
                    ASSERT_GE(length, 0);
                    ASSERT_LE(length, 255);
                    ASSERT_EQ(state.line_buffer[length], 0);
                    if (fold) {
                        ASSERT_LE(column, state.screen_columns + 1);
                    }
                    joined += stored_line(length);
                    if (state.current_line > line_before) joined += '\n';
                }
                EXPECT_EQ(state.current_line, newlines) << fold << stops;
                if (!fold && !stops) {
                    EXPECT_TRUE(joined == expected) << joined.size() << " of " << expected.size();
                }
            }
        }
    }
}

}  // namespace
}  // namespace leaf
