// Following through a fake console, where a key is always there: the last
// screenful drawn with a row still being written held back, where the reader
// and the screen's start are left, and the END state told.
#include <gtest/gtest.h>

#include <string>

#include "commands/follow.h"
#include "commands/session.h"
#include "platform/terminal.h"
#include "support.h"

namespace leaf {
namespace {

using testing::ConsoleGuard;
using testing::FakeConsole;
using testing::TempInput;

const std::string thirty = testing::numbered_lines(0, 29);
const int64_t thirty_size = static_cast<int64_t>(thirty.size());
const std::string& clear = testing::clear_bytes;
const std::string& following = testing::following_prompt;

TEST(FollowInput, TheLastScreenfulWithAnUnfinishedRowHeldBack) {
    const std::string x80(80, 'x');
    struct Case {
        const char* name;
        std::string text;
        std::string rows;        // what is shown between the clear and the prompt
        int64_t left_at;         // where the reader stands after
        int64_t screen_start;    // the top of the screen
        bool waiting_at_end;     // with -e: nothing is left
    };
    const Case cases[] = {
        {"whole lines", thirty, testing::numbered_lines(7, 29), thirty_size, 49, true},
        {"a line still being written", thirty + "tail", testing::numbered_lines(7, 29), thirty_size, 49, false},
        // The row that fills the width leaves the terminal to wrap: a blank
        // makes it wrap before the prompt.
        {"its rows that fill the width are whole", thirty + x80 + "tail",
         testing::numbered_lines(8, 29) + x80 + " \r", thirty_size + 80, 56, false},
        {"fewer lines than a screenful", testing::numbered_lines(0, 2), testing::numbered_lines(0, 2), 21, 0, true},
        {"nothing at all", "", "", 0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeConsole console;
        ConsoleGuard guard(console);
        Session& session = guard.session();
        session.pages.page_lines = 23;
        session.options.wait_at_end = true;
        session.files.count = 1;
        TempInput input(c.text);
        console.type("x");
        follow_input(session, *input);
        session.screen.out.flush();
        EXPECT_EQ(console.screen, clear + c.rows + following);
        EXPECT_TRUE(console.keys.empty()) << "the key that stops following is taken";
        EXPECT_EQ(input.reader().position().offset, c.left_at);
        EXPECT_EQ(input->screen_start.offset, c.screen_start);
        EXPECT_EQ(session.waiting_at_end, c.waiting_at_end);
        EXPECT_EQ(console.errors, "");
    }
}

TEST(FollowInput, AWindowChangeDrawsTheEndAgainAndGoesOn) {
    FakeConsole console;
    ConsoleGuard guard(console);
    Session& session = guard.session();
    session.pages.page_lines = 23;
    TempInput input(thirty);
    console.keys.push_back(window_changed);
    console.type("x");
    follow_input(session, *input);
    session.screen.out.flush();
    const std::string drawn = clear + testing::numbered_lines(7, 29) + following;
    EXPECT_EQ(console.screen, drawn + drawn);
    EXPECT_TRUE(console.keys.empty());
    EXPECT_FALSE(session.waiting_at_end) << "no -e";
}

}  // namespace
}  // namespace leaf
