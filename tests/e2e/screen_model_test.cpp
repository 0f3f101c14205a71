// The screen as the terminal leaf runs on has it: its size at start and after
// a resize in the middle of a session, wide characters, colours, overstrike,
// and files whose bytes would act on the terminal. The screen is read back
// from the emulator and checked against the rows each input line must take.
#include "harness.h"
#include "pager_bytes.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace leaf::e2e {
namespace {

// --- Lines and the rows they take --------------------------------------------

// A piece of an input line: its bytes, the columns it takes, what the screen
// shows for it.
struct Piece {
    std::string bytes;
    int columns;
    std::string shown;
};
using Line = std::vector<Piece>;

// Printable ASCII, a piece a character.
std::vector<Piece> ascii(const std::string& text) {
    std::vector<Piece> pieces;
    for (char c : text) pieces.push_back({std::string(1, c), 1, std::string(1, c)});
    return pieces;
}
Piece colour(const std::string& sequence) { return {sequence, 0, ""}; }

std::string utf8(uint32_t code) {
    std::string out;
    if (code < 0x800) {
        out += static_cast<char>(0xc0 | (code >> 6));
    } else {
        out += static_cast<char>(0xe0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
    }
    out += static_cast<char>(0x80 | (code & 0x3f));
    return out;
}

// n different CJK ideographs, two columns each.
std::vector<Piece> ideographs(int first, int n) {
    std::vector<Piece> pieces;
    for (int k = 0; k < n; ++k) {
        std::string c = utf8(0x4e00 + static_cast<uint32_t>((first * 37 + k) % 2000));
        pieces.push_back({c, 2, c});
    }
    return pieces;
}

// Words that no other line has: "i.0 i.1 ..." up to the columns asked for.
std::vector<Piece> words(int i, int columns) {
    std::string text;
    for (int k = 0; static_cast<int>(text.size()) < columns; ++k)
        text += std::to_string(i) + "." + std::to_string(k) + " ";
    text.resize(static_cast<size_t>(columns));
    if (text.back() == ' ') text.back() = 'x';
    return ascii(text);
}

Line join(std::initializer_list<std::vector<Piece>> parts) {
    Line line;
    for (const auto& part : parts) line.insert(line.end(), part.begin(), part.end());
    return line;
}

std::string bytes_of(const std::vector<Line>& lines) {
    std::string text;
    for (const Line& line : lines) {
        for (const Piece& p : line) text += p.bytes;
        text += "\n";
    }
    return text;
}

std::string trimmed(std::string row) {
    while (!row.empty() && row.back() == ' ') row.pop_back();
    return row;
}

// The rows a line must take at a width: pieces go on a row while they fit in
// its columns (a wide character does not start in the last one), however
// many bytes they take (a row holds up to 64 KiB, far more than these);
// what takes no columns stays with the row before it.
std::vector<std::string> rows_of(const Line& line, int width) {
    std::vector<std::string> rows;
    std::string row;
    int column = 0;
    size_t bytes = 0;
    for (const Piece& p : line) {
        const bool full = column >= width && p.columns > 0;
        if (full || column + p.columns > width || bytes + p.bytes.size() > 65536) {
            rows.push_back(trimmed(row));
            row.clear();
            column = 0;
            bytes = 0;
        }
        row += p.shown;
        column += p.columns;
        bytes += p.bytes.size();
    }
    rows.push_back(trimmed(row));
    return rows;
}

std::vector<std::string> rows_of(const std::vector<Line>& lines, int width) {
    std::vector<std::string> rows;
    for (const Line& line : lines)
        for (const std::string& row : rows_of(line, width)) rows.push_back(row);
    return rows;
}

// A file with a bit of everything: short and long lines, lines of exactly
// 80 columns, ideographs (with odd and even starts), coloured lines, an
// empty line. Every row it makes is a text of its own.
std::vector<Line> mixed_lines(int count) {
    std::vector<Line> lines;
    for (int i = 0; i < count; ++i) {
        switch (i % 6) {
        case 0: lines.push_back(words(i, 20)); break;
        case 1: lines.push_back(words(i, 230)); break;
        case 2: lines.push_back(words(i, 80)); break;
        case 3: lines.push_back(join({ascii(std::to_string(i) + ":"), ideographs(i, 50)})); break;
        case 4:
            // As git colours its log: a sequence before, a reset after, the
            // text exactly 80 columns wide.
            lines.push_back(join({{colour("\x1b[33m")}, words(i, 80), {colour("\x1b[m")}}));
            break;
        case 5:
            lines.push_back(join({ascii("x" + std::to_string(i)), ideographs(i, 45),
                                  {colour("\x1b[1;32m")}, words(i, 7), {colour("\x1b[0m")}}));
            break;
        }
        if (i == 30) lines.push_back({});
    }
    return lines;
}

// The rows from a place in the middle of the input on, where a redraw
// begins (the start of the screenful on display, which may lie inside a
// folded line): the suffix of a line whose first row is the top row.
std::vector<std::string> rows_from(const std::vector<Line>& lines, int width,
                                   const std::string& top) {
    for (size_t i = 0; i < lines.size(); ++i) {
        for (size_t p = 0; p < lines[i].size(); ++p) {
            const Line rest(lines[i].begin() + static_cast<std::ptrdiff_t>(p), lines[i].end());
            std::vector<std::string> rows = rows_of(rest, width);
            if (rows.front() != top) continue;
            for (size_t j = i + 1; j < lines.size(); ++j)
                for (const std::string& row : rows_of(lines[j], width)) rows.push_back(row);
            return rows;
        }
    }
    return {};
}

// --- What a screenful must look like ----------------------------------------

// The rows of the input shown so far, checked screenful by screenful.
class ScreenChecker {
public:
    explicit ScreenChecker(std::vector<std::string> rows) : rows_(std::move(rows)) {}

    // At a prompt: the prompt alone on the cursor's row, nothing below it;
    // above it a run of the input's rows in order, which begins no later
    // than the rows seen at the last prompt end, so that none scrolled away
    // unseen.
    void at_prompt(const Harness& h) {
        const int prompt_row = h.cursor().row;
        const std::string prompt = h.row(prompt_row);
        EXPECT_EQ(prompt.rfind("--Leaf--", 0), 0u) << "the prompt row: " << prompt;
        EXPECT_EQ(h.standout_text(prompt_row), prompt) << "the prompt stands alone on its row";
        for (int r = prompt_row + 1; r < h.rows(); ++r) EXPECT_EQ(h.row(r), "") << "row " << r;
        check_run(h, prompt_row);
    }
    // After the last screenful: its rows end the input.
    void at_end(const Harness& h) {
        int last = h.rows() - 1;
        while (last > 0 && h.row(last).empty()) --last;
        // The cursor stands on the row after the last line.
        EXPECT_EQ(h.cursor().row, std::min(last + 1, h.rows() - 1));
        check_run(h, last + 1);
        EXPECT_EQ(seen_, rows_.size()) << "every row of the input was shown";
    }
    // The screen was drawn anew from the top (a redraw): what was seen no
    // longer counts, the run must begin at the top row.
    void redrawn(size_t first_row) { seen_ = first_row; }
    size_t seen() const { return seen_; }

private:
    void check_run(const Harness& h, int end_row) {
        // Leading empty rows are what the screen had before the first line.
        int top = 0;
        while (top < end_row && h.row(top).empty() &&
               std::find(rows_.begin(), rows_.end(), "") == rows_.end())
            ++top;
        if (top == end_row) return;
        const std::string first = h.row(top);
        // The run begins at or before the first row not yet seen.
        size_t start = std::string::npos;
        for (size_t i = 0; i <= seen_ && i < rows_.size(); ++i) {
            if (rows_[i] != first) continue;
            bool whole = true;
            for (int r = top; r < end_row && whole; ++r)
                whole = i + static_cast<size_t>(r - top) < rows_.size() &&
                        h.row(r) == rows_[i + static_cast<size_t>(r - top)];
            if (whole) start = i;
        }
        if (start == std::string::npos) {
            std::string expected;
            for (size_t i = seen_ > 30 ? seen_ - 30 : 0; i < rows_.size() && i < seen_ + 5; ++i)
                expected += std::to_string(i) + ": " + rows_[i] + "\n";
            FAIL() << "the screen is no run of the input's rows begun by " << seen_ << ":\n"
                   << h.screen_text() << "the input's rows:\n" << expected;
        }
        seen_ = std::max(seen_, start + static_cast<size_t>(end_row - top));
    }

    std::vector<std::string> rows_;
    size_t seen_ = 0;  // rows of the input shown so far, in order
};

// Pages the whole file with space, checking every screenful.
void page_through(Harness& h, ScreenChecker& checker) {
    for (int step = 0; step < 200; ++step) {
        std::optional<ExitStatus> ended = h.wait_for_key_read_or_exit();
        if (ended) {
            EXPECT_EQ(*ended, ExitStatus::code(0));
            checker.at_end(h);
            return;
        }
        checker.at_prompt(h);
        if (::testing::Test::HasFatalFailure()) return;
        h.send(" ");
    }
    FAIL() << "the file never ended";
}

struct Size {
    int rows;
    int columns;
};

TEST(ScreenModel, EveryLineOnRowsOfItsOwnAtEverySize) {
    const std::vector<Line> lines = mixed_lines(60);
    for (Size size : {Size{25, 80}, Size{50, 200}, Size{24, 60}, Size{10, 40}, Size{25, 79}}) {
        SCOPED_TRACE(testing::Message() << size.rows << "x" << size.columns);
        Harness h(size.rows, size.columns);
        h.write_file("mixed.txt", bytes_of(lines));
        h.start({"mixed.txt"});
        ScreenChecker checker(rows_of(lines, size.columns));
        page_through(h, checker);
        EXPECT_EQ(h.modes(), h.initial_modes());
    }
}

TEST(ScreenModel, AScreenfulIsTwoRowsLessThanTheScreen) {
    struct Case {
        Size size;
        std::vector<std::string> args;
        int lines;  // in the first screenful
    };
    const Case cases[] = {
        {{25, 80}, {}, 23}, {{50, 200}, {}, 48}, {{10, 40}, {}, 8}, {{10, 40}, {"-c"}, 9},
        {{10, 40}, {"-5"}, 5}, {{2, 5}, {}, 1},  // the least: 3 rows, 10 columns
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size.rows << "x" << c.size.columns);
        Harness h(c.size.rows, c.size.columns);
        h.write_file("n.txt", numbered(1, 100));
        std::vector<std::string> args = c.args;
        args.push_back("n.txt");
        h.start(Launch(args));
        h.wait_for_key_read();
        EXPECT_NE(h.written().find(numbered(1, c.lines)), std::string::npos);
        EXPECT_EQ(h.written().find("line " + std::to_string(c.lines + 1) + "\n"), std::string::npos);
        // d shows half of the rows less two.
        h.mark();
        h.press({"d"});
        h.wait_for_key_read();
        const int half = std::max(1, (std::max(c.size.rows, 3) - 2) / 2);
        EXPECT_NE(h.written_since_mark().find("line " + std::to_string(c.lines + half) + "\n"),
                  std::string::npos);
        EXPECT_EQ(h.written_since_mark().find("line " + std::to_string(c.lines + half + 1) + "\n"),
                  std::string::npos);
    }
}

// --- Resizing in the middle of a session -------------------------------------

TEST(ScreenModel, ResizeInTheMiddleOfASession) {
    const std::vector<Line> lines = mixed_lines(240);
    Harness h;
    h.write_file("mixed.txt", bytes_of(lines));
    h.start({"mixed.txt"});
    h.wait_for_key_read();
    ScreenChecker at_80(rows_of(lines, 80));
    at_80.at_prompt(h);
    h.press({" "});
    h.wait_for_key_read();
    at_80.at_prompt(h);

    // Each new size draws the screen again at once, from the start of the
    // screenful on display; paging goes on at that size.
    for (Size size : {Size{24, 60}, Size{10, 40}, Size{25, 80}, Size{50, 200}, Size{24, 61}}) {
        SCOPED_TRACE(testing::Message() << size.rows << "x" << size.columns);
        h.mark();
        h.resize(size.rows, size.columns);
        h.wait_for_key_read();
        EXPECT_EQ(h.written_since_mark().rfind(clear_screen, 0), 0u) << "drawn again from the top";
        // The top row begins where the screenful on display began.
        std::vector<std::string> rows = rows_from(lines, size.columns, h.row(0));
        ASSERT_FALSE(rows.empty()) << "no place of the input begins the top row:\n"
                                   << h.screen_text();
        ScreenChecker checker(rows);
        checker.at_prompt(h);
        // The screenful fills the screen but its prompt's row and one more.
        EXPECT_EQ(h.cursor().row, size.rows - 2);
        for (int step = 0; step < 2; ++step) {
            h.press({" "});
            ASSERT_FALSE(h.wait_for_key_read_or_exit()) << "the file must outlast the sizes";
            checker.at_prompt(h);
        }
    }
}

TEST(ScreenModel, ResizeAtAPromptThatCannotDrawAgain) {
    // Piped input that could not be kept cannot be read again: the prompt
    // alone is drawn afresh.
    Harness h;
    h.start(Launch{}.with_stdin(numbered(1, 100)).with_env("TMPDIR", "/nonexistent/leaf"));
    h.wait_for_key_read();
    h.mark();
    h.resize(24, 60);
    h.wait_for_key_read();
    EXPECT_EQ(h.written_since_mark(), "\r" + erase_line + standout_on + "--Leaf--" + standout_off);
    EXPECT_EQ(h.row(22), "line 23");
    EXPECT_EQ(h.standout_text(23), "--Leaf--");
    // The next screenful is 22 lines, as the new size makes it.
    h.press({" "});
    h.wait_for_key_read();
    EXPECT_EQ(h.row(22), "line 45");
}

TEST(ScreenModel, ResizeAtThePromptOfKeptPipedInputDrawsTheScreenAgain) {
    Harness h;
    h.start(Launch{}.with_stdin(numbered(1, 100)));
    h.wait_for_key_read();
    h.resize(24, 60);
    h.wait_for_key_read();
    // As Ctrl-L: from the screen's start, a screenful of the new size.
    EXPECT_EQ(h.row(0), "line 1") << h.screen_text();
    EXPECT_EQ(h.row(21), "line 22");
    EXPECT_EQ(h.standout_text(22), "--Leaf--");
}

TEST(ScreenModel, ResizeWhileALineIsTyped) {
    Harness h;
    h.write_file("n.txt", numbered(1, 100));
    h.start({"n.txt"});
    h.press({"/", "line 5", "0"});
    h.wait_for_key_read();
    h.mark();
    h.resize(20, 50);
    h.wait_for_key_read();
    // The line so far, again on the bottom line; typing goes on.
    EXPECT_EQ(h.written_since_mark(), "\r/" + erase_line + "line 50");
    EXPECT_EQ(h.row(h.cursor().row), "/line 50");
    h.press({keys::enter});
    h.wait_for_key_read();
    // Found: a screenful of 18 lines begun two lines above it, the prompt on
    // the bottom row.
    EXPECT_EQ(h.cursor().row, 19);
    EXPECT_EQ(h.standout_text(19).rfind("--Leaf--(", 0), 0u);
    EXPECT_EQ(h.row(18), "line 65");
    EXPECT_EQ(h.row(3), "line 50");
}

TEST(ScreenModel, LineEditorLimitOnANarrowScreen) {
    Harness h(10, 40);
    h.write_file("n.txt", numbered(1, 100));
    h.start({"n.txt"});
    h.press({"/", std::string(37, 'x') + keys::enter});
    h.wait_for_key_read();
    EXPECT_EQ(h.standout_text(h.cursor().row), "Line too long");
    // 36 characters and the prompt character fit on the row.
    h.press({"/", std::string(36, 'x'), keys::enter});
    h.wait_for_key_read();
    EXPECT_EQ(h.standout_text(h.cursor().row), "Pattern not found");
}

TEST(ScreenModel, ContinuedAfterAStopAtANewSize) {
    Harness h;
    h.write_file("n.txt", numbered(1, 100));
    h.start({"n.txt"});
    h.press({" "});
    h.wait_for_key_read();
    h.send(keys::ctrl_z);
    h.wait_for_stopped();
    h.resize(12, 40);
    h.mark();
    h.send_signal(SIGCONT);
    h.wait_for_key_read();
    const std::string percent = std::to_string(numbered(1, 33).size() * 100 / numbered(1, 100).size());
    EXPECT_EQ(h.written_since_mark(), clear_screen + "\r" + numbered(24, 33) + standout_on +
                                          "--Leaf--(" + percent + "%)" + standout_off);
    EXPECT_EQ(h.row(0), "line 24");
    EXPECT_EQ(h.standout_text(10), "--Leaf--(" + percent + "%)");
}

TEST(ScreenModel, SignalAtAPromptWiderThanTheScreenErasesAllItsRows) {
    const std::string name(100, 'n');
    Harness h;
    h.write_file("a.txt", "a\n");
    h.write_file(name, "b\n");
    h.start({"a.txt", name});
    h.wait_for_key_read();
    const int last = h.cursor().row;  // the prompt's second row
    ASSERT_EQ(h.row(last - 1).rfind("--Leaf--(Next file: ", 0), 0u);
    h.mark();
    h.send_signal(SIGTERM);
    EXPECT_EQ(h.wait_for_exit(), ExitStatus::killed_by(SIGTERM));
    EXPECT_EQ(h.written_since_mark(), "\r" + erase_line + "\x1b[A" + erase_line);
    EXPECT_EQ(h.row(last - 1), "");
    EXPECT_EQ(h.row(last), "");
    EXPECT_EQ(h.row(last - 2), "a");
    EXPECT_EQ(h.modes(), h.initial_modes());
}

// --- Characters, colours, overstrike -----------------------------------------

TEST(ScreenModel, WideCharactersTakeTwoColumns) {
    // 50 ideographs: 100 columns. At 80 the line takes two rows of 80 and 20
    // columns; at 79 the 40th ideograph does not fit in the last column.
    const std::string line50 = [] {
        std::string t;
        for (const Piece& p : ideographs(1, 50)) t += p.bytes;
        return t;
    }();
    for (Size size : {Size{25, 80}, Size{25, 79}}) {
        SCOPED_TRACE(size.columns);
        Harness h(size.rows, size.columns);
        h.write_file("cjk.txt", line50 + "\n" + numbered(1, 40));
        h.start({"cjk.txt"});
        h.wait_for_key_read();
        const int first_row = size.columns / 2;
        std::vector<Piece> pieces = ideographs(1, 50);
        std::string row0, row1;
        for (int k = 0; k < 50; ++k) (k < first_row ? row0 : row1) += pieces[static_cast<size_t>(k)].bytes;
        EXPECT_EQ(h.row(0), row0);
        EXPECT_EQ(h.row(1), row1);
        EXPECT_EQ(h.row(2), "line 1");
        EXPECT_EQ(h.row(22), "line 21");  // the two rows of the long line count as two
        EXPECT_EQ(h.standout_text(23).rfind("--Leaf--(", 0), 0u);
    }
}

TEST(ScreenModel, NamesOfWideCharactersInThePrompt) {
    // A prompt of 30 "é" or 20 ideographs takes fewer columns than bytes and
    // fewer than the width: measured as it is shown, it is taken for no
    // prompt that has wrapped, and the line above it stays.
    const std::string e30 = [] {
        std::string t;
        for (int i = 0; i < 30; ++i) t += "\xc3\xa9";
        return t;
    }();
    const std::string wide10 = [] {
        std::string t;
        for (const Piece& p : ideographs(7, 20)) t += p.bytes;
        return t;
    }();
    for (const std::string& name : {e30, wide10}) {
        Harness h;
        h.write_file("a.txt", "a\n");
        h.write_file(name, numbered(1, 50));
        h.start({"-5", "a.txt", name});
        h.wait_for_key_read();
        EXPECT_EQ(h.standout_text(4), "--Leaf--(Next file: " + name + ")");
        EXPECT_EQ(h.row(3), "a");
        h.press({" "});
        h.wait_for_key_read();
        EXPECT_EQ(h.row(3), "a") << "the line above the prompt stays";
        EXPECT_EQ(h.row(4), "::::::::::::::");
        EXPECT_EQ(h.row(5), name);
        EXPECT_EQ(h.row(7), "line 1");
    }
}

TEST(ScreenModel, ColouredLines) {
    std::string text;
    text += "\x1b[33mcommit 0123abcd\x1b[m\n";
    text += "\x1b[32m+" + std::string(79, 'g') + "\x1b[m\n";  // exactly 80 columns
    text += "plain after green\n";
    // As grep colours a match: its erase sequences are no colours.
    text += "a \x1b[01;31m\x1b[Kmatch\x1b[m\x1b[K b\n";
    text += numbered(1, 18);
    text += "\x1b[1;4;35mstill set at the end of the screenful\n";  // never reset
    text += numbered(19, 40);
    Harness h;
    h.write_file("colours.txt", text);
    h.start({"colours.txt"});
    h.wait_for_key_read();
    EXPECT_EQ(h.row(0), "commit 0123abcd");
    EXPECT_EQ(h.row(1), "+" + std::string(79, 'g'));
    EXPECT_EQ(h.row(2), "plain after green") << "the full coloured line leaves no empty row";
    EXPECT_EQ(h.row(3), "a ^[[Kmatch^[[K b");
    EXPECT_EQ(h.row(21), "line 18");
    EXPECT_EQ(h.row(22), "still set at the end of the screenful");
    EXPECT_FALSE(h.look(0, 0).default_colours);
    EXPECT_FALSE(h.look(1, 79).default_colours);
    EXPECT_EQ(h.look(2, 0), CellLook{});
    EXPECT_EQ(h.look(3, 0), CellLook{});
    EXPECT_TRUE(h.look(3, 7).bold);
    EXPECT_FALSE(h.look(3, 7).default_colours);
    EXPECT_EQ(h.look(3, 16), CellLook{});
    EXPECT_EQ(h.look(4, 0), CellLook{});
    EXPECT_TRUE(h.look(22, 0).bold && h.look(22, 0).underline);
    // What the text left set does not reach the prompt: standout and
    // nothing else.
    EXPECT_EQ(h.look(23, 0), (CellLook{false, false, true, true}));
    EXPECT_NE(h.written().find("screenful\n" + standout_off + standout_on + "--Leaf--("),
              std::string::npos);
    // Nor the message of a command.
    h.press({"="});
    h.wait_for_key_read();
    EXPECT_EQ(h.row(23), "23");
    EXPECT_EQ(h.look(23, 0), CellLook{});
    h.press({"q"});
    EXPECT_EQ(h.wait_for_exit(), ExitStatus::code(0));
}

TEST(ScreenModel, ManPageOverstrike) {
    // As man writes a page to a pipe: bold by X BS X, underlined by _ BS X.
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
    std::string page = bold("NAME") + "\n       ls - list directory contents\n\n" + bold("SYNOPSIS") +
                       "\n       " + bold("ls") + " [" + underlined("OPTION") + "]... [" +
                       underlined("FILE") + "]...\n\n       " + bold("-h") + ", " +
                       bold("--human-readable") + "\n";
    Harness h;
    h.start(Launch{}.with_stdin(page));
    EXPECT_EQ(h.wait_for_exit(), ExitStatus::code(0));
    EXPECT_EQ(h.row(0), "NAME");
    EXPECT_EQ(h.row(3), "SYNOPSIS");
    EXPECT_EQ(h.row(4), "       ls [OPTION]... [FILE]...");
    EXPECT_EQ(h.row(6), "       -h, --human-readable");
    for (int col = 0; col < 4; ++col) EXPECT_EQ(h.look(0, col), (CellLook{true, false, false, true}));
    EXPECT_EQ(h.look(1, 7), CellLook{});
    EXPECT_TRUE(h.look(4, 7).bold);
    EXPECT_EQ(h.look(4, 9), CellLook{}) << "the blank after the bold word";
    for (int col = 11; col < 17; ++col) EXPECT_EQ(h.look(4, col), (CellLook{false, true, false, true}));
    EXPECT_EQ(h.look(4, 17), CellLook{});
    EXPECT_TRUE(h.look(6, 11).bold);
    EXPECT_EQ(h.cursor(), (Position{7, 0}));
}

// --- Files that would act on the terminal ------------------------------------

// Every ESC leaf writes begins a sequence of its own vocabulary or an SGR
// sequence, and no byte 80h-9Fh stands outside a UTF-8 character.
void expect_only_harmless_sequences(const std::string& written) {
    static const std::regex allowed("^\x1b\\[([0-9;:]*m|K|2J|H|A)");
    for (size_t i = written.find('\x1b'); i != std::string::npos; i = written.find('\x1b', i + 1)) {
        EXPECT_TRUE(std::regex_search(written.substr(i, 40), allowed))
            << "at " << i << ": " << escape_bytes(written.substr(i, 20));
    }
    for (size_t i = 0; i < written.size(); ++i) {
        const auto c = static_cast<uint8_t>(written[i]);
        if (c >= 0xc2 && c <= 0xf4) {
            while (i + 1 < written.size() && (static_cast<uint8_t>(written[i + 1]) & 0xc0) == 0x80)
                ++i;
            continue;
        }
        EXPECT_FALSE(c >= 0x80 && c <= 0x9f) << "stray byte at " << i;
    }
}

TEST(ScreenModel, HostileFileShowsItsSequencesAsText) {
    std::string text;
    text += "title \x1b]2;owned\a end\n";
    text += "clipboard \x1b]52;c;b3duZWQ=\a end\n";
    text += "clear \x1b[2J\x1b[H end\n";
    text += "report \x1b[6n\x1b[21t end\n";
    text += "charset \x1b)0\x0eqqqq\x0f end\n";
    text += "alternate \x1b[?1049h reset \x1b" "c end\n";
    text += "c1 \x9b" "2J \xc2\x9b" "2J \xc2\x9d" "2;x\xc2\x9c end\n";
    text += "bell \a\a end\n";
    text += numbered(1, 60);
    Harness h;
    h.write_file("hostile.txt", text);
    h.start({"hostile.txt"});
    h.wait_for_key_read();
    const std::vector<std::string> rows = {
        "title ^[]2;owned^G end",
        "clipboard ^[]52;c;b3duZWQ=^G end",
        "clear ^[[2J^[[H end",
        "report ^[[6n^[[21t end",
        "charset ^[)0^Nqqqq^O end",
        "alternate ^[[?1049h reset ^[c end",
        "c1 <9B>2J <U+009B>2J <U+009D>2;x<U+009C> end",
        "bell ^G^G end",
    };
    for (size_t r = 0; r < rows.size(); ++r) EXPECT_EQ(h.row(static_cast<int>(r)), rows[r]);
    EXPECT_EQ(h.row(8), "line 1");
    EXPECT_EQ(h.row(22), "line 15");
    // The terminal was not touched: no title, nothing answered, no bell, the
    // character set and the attributes as they were.
    EXPECT_EQ(h.title_changes(), 0);
    EXPECT_EQ(h.terminal_replies(), "");
    EXPECT_EQ(h.bells(), 0);
    for (int r = 0; r < 23; ++r)
        for (int col = 0; col < 10; ++col) ASSERT_EQ(h.look(r, col), CellLook{}) << r << "," << col;
    EXPECT_EQ(h.standout_text(23).rfind("--Leaf--(", 0), 0u);
    expect_only_harmless_sequences(h.written());
    h.press({" "});
    h.wait_for_key_read();
    EXPECT_EQ(h.row(23), "line 38");
    EXPECT_EQ(h.title_changes(), 0);
    EXPECT_EQ(h.terminal_replies(), "");
    h.press({"q"});
    EXPECT_EQ(h.wait_for_exit(), ExitStatus::code(0));
    EXPECT_EQ(h.modes(), h.initial_modes());
}

TEST(ScreenModel, RedirectedCopyStaysByteForByte) {
    // A copy stays byte for byte, whatever the bytes (past the 128 that must
    // be text).
    std::string text = numbered(1, 20) + "\x1b]2;owned\a\x9b" "2J\x0e\r\n\x1b[31mred\x1b[m\b\b\n";
    Harness h;
    h.write_file("hostile", text);
    h.start(Launch{"hostile"}.with_stdout_file("copy"));
    EXPECT_EQ(h.wait_for_exit(), ExitStatus::code(0));
    EXPECT_EQ(h.read_file("copy"), text);
    EXPECT_EQ(h.title_changes(), 0);
}

}  // namespace
}  // namespace leaf::e2e
