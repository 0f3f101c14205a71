// What a row tells of itself besides its bytes: whether it filled the width,
// whether a tab got it there, whether it moves the cursor without writing,
// whether it sets colours, and its form feeds; and how the screen writes it.
#include <gtest/gtest.h>

#include <string>

#include "screen/display_line.h"
#include "screen/screenful.h"
#include "support.h"

namespace leaf {
namespace {

using testing::ConsoleGuard;
using testing::FakeConsole;
using testing::TempInput;

TEST(Row, TellsWhatWritingItDoes) {
    struct Case {
        const char* name;
        std::string text;
        bool filled_width, ends_in_tab, moves_without_writing, sets_colours;
        int16_t form_feeds;
        bool wraps;
    };
    const std::string w79(79, 'w');
    const Case cases[] = {
        {"a short line", "abc\n", false, false, false, false, 0, false},
        {"exactly the width", std::string(80, 'x') + "\n", true, false, false, false, 0, true},
        {"the width reached by a tab", w79.substr(0, 75) + "\t\n", true, true, true, false, 0,
         false},
        {"a tab then colours at the width", w79.substr(0, 75) + "\t\x1b[0m\n", true, true, true,
         true, 0, false},
        {"a backspace", "a\bb\n", false, false, true, false, 0, false},
        {"colours", "\x1b[31mred\x1b[0m\n", false, false, false, true, 0, false},
        {"form feeds", "a\fb\fc\n", false, false, false, false, 2, false},
        {"the width, its colour ended after it", std::string(80, 'c') + "\x1b[0m\n", true, false,
         false, true, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempInput in(c.text);
        bool swallow_newline = false;
        const Row row = read_display_line(in.reader(), RowLayout{}, swallow_newline);
        EXPECT_FALSE(row.end_of_input);
        EXPECT_EQ(row.filled_width, c.filled_width);
        EXPECT_EQ(row.ends_in_tab, c.ends_in_tab);
        EXPECT_EQ(row.moves_without_writing, c.moves_without_writing);
        EXPECT_EQ(row.sets_colours, c.sets_colours);
        EXPECT_EQ(row.form_feeds, c.form_feeds);
        EXPECT_EQ(row.wraps(), c.wraps);
        EXPECT_EQ(swallow_newline, c.filled_width);
    }
}

// The screen takes from the rows it shows where the cursor stands, whether
// colours are to be ended, and the form feeds that end the screenful.
TEST(Row, TheScreenFollowsTheRowsItShows) {
    FakeConsole console;
    ConsoleGuard guard(console);
    Screen& screen = guard.session().screen;
    TempInput in(std::string(80, 'x') + "\n" + "\x1b[1mbold\n" + "p\fq\n" + "after\n");
    EXPECT_TRUE(show_lines(in.reader(), screen, 1));
    EXPECT_TRUE(screen.wrap_pending) << "the row filled the width: no newline after it";
    EXPECT_TRUE(screen.swallow_newline);
    EXPECT_TRUE(show_lines(in.reader(), screen, 1));
    EXPECT_FALSE(screen.wrap_pending);
    EXPECT_FALSE(screen.text_colours) << "ended at the end of the screenful";
    EXPECT_TRUE(show_lines(in.reader(), screen, 5));
    EXPECT_EQ(screen.formfeed_pause, 1) << "the form feed ended the screenful after its row";
    screen.out.flush();
    EXPECT_EQ(console.screen, std::string(80, 'x') + "\x1b[1mbold\n\x1b[0m" + "p^Lq\n");
}

}  // namespace
}  // namespace leaf
