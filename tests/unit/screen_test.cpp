// The prompt and the paging loop over a fake console: the percentage in 64
// bits, the prompt's layouts and widths, where a display line needs its
// newline, the matches of the last pattern, and the window of chopped lines.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "commands/session.h"
#include "commands/screenful_loop.h"
#include "pattern/compiler.h"
#include "platform/system.h"
#include "screen/output.h"
#include "screen/prompt_line.h"
#include "screen/screen.h"
#include "support.h"

namespace leaf {
namespace {

using testing::ConsoleGuard;
using testing::FakeConsole;
using testing::TempInput;

constexpr int64_t gib = int64_t{1} << 30;

TEST(ShowPrompt, LayoutsWidthsAndPercentages) {
    struct Case {
        const char* name;
        int64_t read_offset;
        int64_t input_size;
        bool piped;
        bool verbose_prompt;
        const char* next_file;
        int16_t prompt_width;  // standing before the prompt is drawn
        std::string written;
        int16_t width;
    };
    const std::string hint = "[Hit space to continue, Control C to abort]";
    const Case cases[] = {
        {"the fraction is dropped", 123, 500, 0, 0, nullptr, 0, "\x1b[7m--Leaf--(24%)\x1b[0m", 13},
        {"the start of a file", 0, 500, 0, 0, nullptr, 0, "\x1b[7m--Leaf--(0%)\x1b[0m", 12},
        {"all read, long prompt", 500, 500, 0, 1, nullptr, 0,
         "\x1b[7m--Leaf--(100%)" + hint + "\x1b[0m", 57},
        {"piped input", 123, 500, 1, 0, nullptr, 0, "\x1b[7m--Leaf--\x1b[0m", 8},
        {"no known size", 123, -1, 0, 0, nullptr, 0, "\x1b[7m--Leaf--\x1b[0m", 8},
        {"the next file", 123, 500, 0, 0, "notes.txt", 0,
         "\x1b[7m--Leaf--(Next file: notes.txt)\x1b[0m", 30},
        {"a message standing is erased first", 123, 500, 0, 0, nullptr, 17,
         "\r\x1b[K\x1b[7m--Leaf--(24%)\x1b[0m", 13},
        // offset x 100 passes 2^31 from 21 MB on, and 2^32 sizes need 64 bits.
        {"past 2^31", 3'000'000'000, 4'000'000'000, 0, 0, nullptr, 0,
         "\x1b[7m--Leaf--(75%)\x1b[0m", 13},
        {"past 4 GiB", 4 * gib + gib / 2, 5 * gib, 0, 0, nullptr, 0,
         "\x1b[7m--Leaf--(90%)\x1b[0m", 13},
        {"a terabyte", 999 * 1024 * gib, 1000 * 1024 * gib, 0, 0, nullptr, 0,
         "\x1b[7m--Leaf--(99%)\x1b[0m", 13},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeConsole console;
        ConsoleGuard guard(console);
        Session& session = guard.session();
        // The reader stands at the offset of the case: /dev/null takes a seek
        // to any place, so offsets past any real file's size can be given.
        Input input;
        input.reader.begin(open_read("/dev/null"));
        ASSERT_TRUE(input.reader.seek({c.read_offset, 0}));
        ASSERT_EQ(input.reader.position().offset, c.read_offset);
        input.size = c.input_size;
        input.piped = c.piped;
        session.options.verbose_prompt = c.verbose_prompt;
        session.screen.prompt_width = c.prompt_width;
        show_prompt(session.screen, prompt_for(session, input, c.next_file));
        input.reader.close();
        EXPECT_EQ(console.screen, c.written);
        EXPECT_EQ(session.screen.prompt_width, c.width);
    }
}

// show_screen over a temporary file of less than a screenful, so that no
// prompt follows.
TEST(ShowScreen, NewlineUnlessTheTerminalHasWrapped) {
    const std::string a79(79, 'a');
    const std::string a80(80, 'a');
    struct Case {
        const char* name;
        bool fold_lines;
        std::string content;
        std::string written;  // to the end of the input, no prompt
    };
    const Case cases[] = {
        {"a short line", 1, "ab\n", "ab\n"},
        {"an exactly full line", 1, a80 + "\nx\n", a80 + "x\n"},
        {"a tab to the last column", 1, a79 + "\tx\n", a79 + "\t\nx\n"},
        {"a ^L begun in the last column", 1, a79 + "\f", a79 + "^L\n"},
        {"a ^L that ends in the last column", 1, std::string(78, 'a') + "\f",
         std::string(78, 'a') + "^L"},
        {"no folding: every line has its newline", 0, a80 + "\nx\n", a80 + "\nx\n"},
        // The text's colours end with the screenful; overstrike ends its own.
        {"a full line that ends its colour", 1, "\x1b[32m" + a80 + "\x1b[m\nx\n",
         "\x1b[32m" + a80 + "\x1b[mx\n\x1b[0m"},
        {"a tab to the last column, then a colour", 1, a79 + "\t\x1b[m\nx\n",
         a79 + "\t\x1b[m\nx\n\x1b[0m"},
        {"a wide character that does not fit", 1, a79 + "\xe4\xb8\xad\n",
         a79 + "\n\xe4\xb8\xad\n"},
        {"bold by overstrike", 1, "a\ba\n", "\x1b[1ma\x1b[22m\n"},
        {"a bold last character that fills the line", 1, a79 + "b\bb\nx\n",
         a79 + "\x1b[1mb\x1b[22mx\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeConsole console;
        ConsoleGuard guard(console);
        Session& session = guard.session();
        session.pages.page_lines = 23;
        session.screen.layout.fold_lines = c.fold_lines;
        TempInput in(c.content);
        show_screen(session, *in, 23);
        session.screen.out.flush();
        EXPECT_EQ(console.screen, c.written);
    }
}

// The rows of a screenful with the last pattern's matches, the lines chopped
// or numbered.
TEST(ShowScreen, MatchesChoppedAndNumberedRows) {
    const std::string a79(79, 'a');
    const std::string a80(80, 'a');
    struct Case {
        const char* name;
        const char* pattern;  // compiled as the search would; nullptr: none
        bool chop, numbers;
        std::string content;
        std::string written;
    };
    const Case cases[] = {
        {"matches in standout", "b", 0, 0, "abc\nb\n", "a\x1b[7mb\x1b[27mc\n\x1b[7mb\x1b[27m\n"},
        // A blank makes the terminal wrap before the standout, so that the
        // row scrolling in is not filled with it.
        {"a marked row after a full one", "b", 0, 0, a80 + "b\n",
         a80 + " \r\x1b[7mb\x1b[27m\n"},
        {"a full row, then a row that begins unmarked", "b", 0, 0, a80 + "cb\n",
         a80 + "c\x1b[7mb\x1b[27m\n"},
        {"chopped: a full row has no newline, the next line its own row", nullptr, 1, 0,
         a80 + "xyz\n\nq\n", a80 + "\nq\n"},
        {"numbered", nullptr, 0, 1, "a\n" + a79 + "\n", "      1 a\n      2 " + a79.substr(0, 72) +
                                                        "        " + a79.substr(72) + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeConsole console;
        ConsoleGuard guard(console);
        Session& session = guard.session();
        session.pages.page_lines = 23;
        session.screen.layout.chop_lines = c.chop;
        session.screen.layout.line_numbers = c.numbers;
        if (c.pattern) {
            ASSERT_EQ(compile_pattern(reinterpret_cast<const uint8_t*>(c.pattern), session.search.program),
                      nullptr);
        }
        TempInput in(c.content);
        show_screen(session, *in, 23);
        session.screen.out.flush();
        EXPECT_EQ(console.screen, c.written);
    }
}

TEST(ShowScreen, TheHelpShowsNoMatches) {
    FakeConsole console;
    ConsoleGuard guard(console);
    Session& session = guard.session();
    ASSERT_EQ(compile_pattern(reinterpret_cast<const uint8_t*>("b"), session.search.program), nullptr);
    session.help_shown = true;
    TempInput in("abc\n");
    show_screen(session, *in, 23);
    session.screen.out.flush();
    EXPECT_EQ(console.screen, "abc\n");
}

// The window of chopped lines: Right and Left by half the text's width or a
// count, never before the lines' start; the search's scroll to a match.
TEST(Sideways, TheWindowOnChoppedLines) {
    Screen screen;
    EXPECT_FALSE(scroll_sideways(screen, 10)) << "lines that fold do not scroll";
    EXPECT_EQ(screen.layout.shift, 0);
    screen.layout.chop_lines = true;
    EXPECT_EQ(sideways_step(screen), 40);
    EXPECT_FALSE(scroll_sideways(screen, -1)) << "at the start already";
    EXPECT_TRUE(scroll_sideways(screen, 40));
    EXPECT_TRUE(scroll_sideways(screen, 7));
    EXPECT_EQ(screen.layout.shift, 47);
    EXPECT_TRUE(scroll_sideways(screen, -100));
    EXPECT_EQ(screen.layout.shift, 0) << "never before the start";
    EXPECT_TRUE(scroll_sideways(screen, INT64_MAX));
    EXPECT_TRUE(scroll_sideways(screen, INT64_MAX));
    EXPECT_GT(screen.layout.shift, 0) << "no overflow";
    screen.layout.shift = 0;
    screen.layout.line_numbers = true;
    EXPECT_EQ(text_width(screen.layout), 72);
    EXPECT_EQ(sideways_step(screen), 36);
    screen.set_size(25, 10);
    EXPECT_EQ(text_width(screen.layout), 2);
    EXPECT_EQ(sideways_step(screen), 1);

    struct Case {
        int64_t shift;
        int64_t column;
        int64_t shift_after;
    };
    const Case cases[] = {
        {0, 79, 0},      // seen already
        {0, 80, 60},     // a quarter of the width from the left edge
        {100, 150, 100}, // seen already
        {100, 99, 79},   // to the left of the window
        {100, 10, 0},    // near the start: the window at the start
    };
    Screen wide;
    wide.layout.chop_lines = true;
    for (const Case& c : cases) {
        wide.layout.shift = c.shift;
        scroll_to_column(wide, c.column);
        EXPECT_EQ(wide.layout.shift, c.shift_after) << c.shift << " to " << c.column;
    }
    Screen folding;
    scroll_to_column(folding, 500);
    EXPECT_EQ(folding.layout.shift, 0) << "lines that fold are not moved";
}

}  // namespace
}  // namespace leaf
