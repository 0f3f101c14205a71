// The prompt and the paging loop over a fake console: the percentage in 64
// bits, the prompt's layouts and widths, and where a display line needs its
// newline.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "commands/session.h"
#include "commands/screenful_loop.h"
#include "platform/system.h"
#include "screen/output.h"
#include "screen/prompt_line.h"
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
        session.screen.fold_lines = c.fold_lines;
        TempInput in(c.content);
        show_screen(session, *in, 23);
        session.screen.out.flush();
        EXPECT_EQ(console.screen, c.written);
    }
}

}  // namespace
}  // namespace leaf
