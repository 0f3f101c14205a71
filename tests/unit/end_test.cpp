// The command reader at the end of the last input with -e, through a fake
// console: the prompt says END, a key that goes forward leaves the input,
// the others do what they do elsewhere; F follows from there, f skips.
#include <gtest/gtest.h>

#include <string>

#include "commands/command_reader.h"
#include "commands/session.h"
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

class CommandsAtTheEnd : public ::testing::Test {
protected:
    void SetUp() override { begin(); }
    // At the end of the input, waiting there: each test begins here, and so
    // does each case of a table.
    void begin() {
        guard.reset();
        input.reader().seek({0, 0});
        session().pages.page_lines = 23;
        session().options.wait_at_end = true;
        session().files.count = 1;
        input->size = thirty_size;
        input.reader().skip_lines(30);
        session().waiting_at_end = true;
    }
    Session& session() { return guard.session(); }
    Outcome command(const std::string& keys, const char* file_name = nullptr) {
        console.type(keys);
        const Outcome outcome = read_command(session(), *input, file_name);
        session().screen.out.flush();
        EXPECT_TRUE(console.keys.empty()) << "keys left: " << console.keys.size();
        return outcome;
    }

    FakeConsole console;
    ConsoleGuard guard{console};
    TempInput input{thirty};
};

TEST_F(CommandsAtTheEnd, TheEndPromptAndTheKeysThatGoForward) {
    const std::string forward[] = {" ", "\x1b[6~", "z", "\r", "\n", "\x1b[B", "d", "\x04",
                                   "s", "f", "7 ", "S", "D"};
    for (const std::string& keys : forward) {
        SCOPED_TRACE("keys " + ::testing::PrintToString(keys));
        begin();
        const Outcome outcome = command(keys);
        EXPECT_EQ(outcome.kind, Outcome::Kind::show);
        EXPECT_EQ(outcome.lines, 0) << "the input is left";
        EXPECT_EQ(console.screen, "\x1b[7m--Leaf--(END)\x1b[0m\r");
        EXPECT_EQ(input.reader().position().offset, thirty_size) << "nothing skipped";
    }
}

TEST_F(CommandsAtTheEnd, OtherKeysDoWhatTheyDoElsewhere) {
    struct Case {
        const char* name;
        std::string keys;
        Outcome::Kind kind;
        int32_t lines;
        std::string bells;
    };
    const Case cases[] = {
        {"b draws the screen above", "b", Outcome::Kind::show, 23, ""},
        {"Home", "\x1b[H", Outcome::Kind::show, 23, ""},
        {"= then q", "=q", Outcome::Kind::quit, 0, ""},
        {"an unknown key rings, then q", "xq", Outcome::Kind::quit, 0, "\a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        begin();
        const Outcome outcome = command(c.keys);
        EXPECT_EQ(outcome.kind, c.kind);
        EXPECT_EQ(outcome.lines, c.lines);
        EXPECT_EQ(console.errors, c.bells);
    }
}

TEST_F(CommandsAtTheEnd, WithoutTheWaitAForwardKeyAsksForLines) {
    session().waiting_at_end = false;
    const Outcome outcome = command(" ");
    EXPECT_EQ(outcome.kind, Outcome::Kind::show);
    EXPECT_EQ(outcome.lines, 23);
    EXPECT_EQ(console.screen, "\x1b[7m--Leaf--(100%)\x1b[0m\r");
}

// F follows and stays at the prompt, which says END again when nothing came;
// f still skips pages. Before the next file F rings: nothing of it is shown.
TEST_F(CommandsAtTheEnd, UpperCaseFFollowsAndLowerCaseFSkips) {
    const std::string end_prompt = "\x1b[7m--Leaf--(END)\x1b[0m";
    const Outcome followed = command("Fxq");
    EXPECT_EQ(followed.kind, Outcome::Kind::quit);
    EXPECT_EQ(console.screen,
              end_prompt + clear + testing::numbered_lines(7, 29) + following + "\r\x1b[K" + end_prompt);
    EXPECT_TRUE(session().waiting_at_end);

    begin();
    session().waiting_at_end = false;
    input.reader().seek({0, 0});
    const Outcome skipped = command("f");
    EXPECT_EQ(skipped.kind, Outcome::Kind::show);
    EXPECT_NE(console.screen.find("...skipping 23 lines"), std::string::npos);

    begin();
    session().waiting_at_end = false;
    EXPECT_EQ(command("F ", "next.txt").kind, Outcome::Kind::show);
    EXPECT_EQ(console.errors, "\a");
}

}  // namespace
}  // namespace leaf
