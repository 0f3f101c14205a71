// The command reader driven through a fake console: key decoding, counts and
// the command table, with the bytes written to the screen and the bell.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include <unistd.h>

#include "commands/command_reader.h"
#include "commands/keys.h"
#include "commands/session.h"
#include "pager/ending.h"
#include "platform/system.h"
#include "platform/terminal.h"
#include "screen/output.h"
#include "support.h"

namespace leaf {
namespace {

// --- the command table ------------------------------------------------------

using testing::ConsoleGuard;
using testing::FakeConsole;
using testing::Quit;
using testing::TempInput;

// Thirty numbered lines as the input being paged.
std::string thirty_lines() {
    std::string text;
    for (int i = 0; i < 30; ++i) text += "line " + std::to_string(i) + "\n";
    return text;
}

class CommandReader : public ::testing::Test {
protected:
    void SetUp() override { begin(); }
    // At the start of the input, with pages of 23 lines: each test begins
    // here, and so does each case of a table.
    void begin() {
        guard.reset();
        // After a case on a pipe, the file again.
        if (!reader.can_go_back()) {
            reader.begin(open_read(input.path().c_str()));
            input->piped = false;
        }
        reader.seek({0, 0});
        session().pages.page_lines = 23;
        input->size = input_size;
    }
    // The input becomes piped input that could not be kept: the same lines,
    // read as they come, with nothing to go back to.
    void pipe_input_not_kept() {
        int ends[2];
        ASSERT_EQ(pipe(ends), 0);
        ASSERT_EQ(write(ends[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
        close(ends[1]);
        reader.close();
        reader.begin(ends[0]);
        input->piped = true;
    }
    void type(const std::string& keys) { console.type(keys); }
    // The lines the command asks for (0: the input left).
    int32_t lines_of(const Outcome& outcome) {
        EXPECT_TRUE(outcome.kind == Outcome::Kind::show ||
                    outcome.kind == Outcome::Kind::left_at_end);
        return outcome.kind == Outcome::Kind::show ? outcome.lines : 0;
    }
    int32_t command(const std::string& keys, const char* file_name = nullptr) {
        type(keys);
        int32_t lines = lines_of(read_command(session(), *input, file_name));
        session().screen.out.flush();
        EXPECT_TRUE(console.keys.empty()) << "keys left after the command: " << console.keys.size();
        return lines;
    }
    Session& session() { return guard.session(); }
    Screen& screen() { return session().screen; }
    TextPosition position() const { return reader.position(); }
    // The screen's size changes as a window change would make it.
    void resize(int rows, int columns) {
        screen().set_size(rows, columns);
        session().pages.follow(screen().rows, session().options.clear_mode);
    }

    FakeConsole console;
    ConsoleGuard guard{console};
    const std::string text = thirty_lines();
    const int64_t input_size = static_cast<int64_t>(text.size());
    TempInput input{text};
    Reader& reader = input.reader();
};

const std::string prompt_0 = "\x1b[7m--Leaf--(0%)\x1b[0m";

TEST_F(CommandReader, CountsAndPageLengths) {
    struct Case {
        const char* keys;
        int32_t lines;
        int32_t page_lines;
        int32_t scroll_lines;
    };
    const Case cases[] = {
        {" ", 23, 23, 11},         {"5 ", 5, 23, 11},      {"5z", 5, 5, 11},
        {"z", 23, 23, 11},         {"Z", 23, 23, 11},      {"\r", 1, 23, 11},
        {"\n", 1, 23, 11},         {"7\r", 7, 7, 11},      {"d", 11, 23, 11},
        {"3d", 3, 23, 3},          {"\x04", 11, 23, 11},   {"12\x1b" "3 ", 3, 23, 11},
        {"0 ", 23, 23, 11},        {"99999z", 99999, 99999, 11},
        // A count holds 2^31 - 1; more digits stand for that.
        {"2147483647 ", 2147483647, 23, 11}, {"99999999999z", 2147483647, 2147483647, 11},
    };
    for (const Case& c : cases) {
        begin();
        EXPECT_EQ(command(c.keys), c.lines) << c.keys;
        EXPECT_EQ(session().pages.page_lines, c.page_lines) << c.keys;
        EXPECT_EQ(session().pages.scroll_lines, c.scroll_lines) << c.keys;
        EXPECT_EQ(console.screen, prompt_0 + "\r") << c.keys;
        EXPECT_EQ(screen().prompt_width, 12) << c.keys << ": the next line erases the prompt";
    }
}

// Keys that are no command where they are typed ring the bell, once each,
// and the prompt stays for the next key.
TEST_F(CommandReader, RefusedKeysRingTheBellAndStay) {
    struct Case {
        const char* name;
        bool piped;
        std::string keys;
        std::string bells;
        std::string screen;
    };
    const Case cases[] = {
        // An arrow key rings once: its scan code is not a second command.
        {"an unknown letter and an arrow key", false, "x\x1b[A ", "\a\a", prompt_0 + "\r"},
        {"the dot before any command", false, ". ", "\a", prompt_0 + "\r"},
        {"redraw and back on piped input that was not kept: no percentage either", true,
         "\x0c' ", "\a\a", "\x1b[7m--Leaf--\x1b[0m\r"},
    };
    for (const Case& c : cases) {
        begin();
        if (c.piped) pipe_input_not_kept();
        EXPECT_EQ(command(c.keys), 23) << c.name;
        EXPECT_EQ(console.errors, c.bells) << c.name;
        EXPECT_EQ(console.screen, c.screen) << c.name;
    }
}

TEST_F(CommandReader, DotRepeatsWithTheStoredCount) {
    EXPECT_EQ(command("4 "), 4);
    EXPECT_EQ(command("9."), 4) << "the count typed before the dot is ignored";
    EXPECT_EQ(session().last.key, ' ');
    EXPECT_EQ(session().last.count, 4);
}

TEST_F(CommandReader, BackspaceRedrawsThePromptAndDropsTheCount) {
    EXPECT_EQ(command("5\b "), 23);
    EXPECT_EQ(console.screen, prompt_0 + "\r\x1b[K" + prompt_0 + "\r");
}

TEST_F(CommandReader, EqualsShowsTheLineNumberInPlaceOfThePrompt) {
    reader.seek({0, 40000});
    EXPECT_EQ(command("= "), 23);
    EXPECT_EQ(console.screen, prompt_0 + "\r\x1b[K" + "40000" + "\r");
    EXPECT_EQ(screen().prompt_width, 5);
}

TEST_F(CommandReader, SkipsReportAndMoveTheInput) {
    EXPECT_EQ(command("s"), 23);
    EXPECT_EQ(console.screen, prompt_0 + "\r\r\x1b[K\n...skipping 1 line\n\n\r");
    EXPECT_EQ(position().line, 1);
    EXPECT_EQ(position().offset, 7) << "line 0 and its newline";

    console.screen.clear();
    session().pages.page_lines = 2;
    EXPECT_EQ(command("3f"), 2);
    // 7 of 230 bytes read when the prompt was drawn.
    EXPECT_EQ(console.screen, "\x1b[7m--Leaf--(3%)\x1b[0m\r\r\x1b[K\n...skipping 6 lines\n\n\r");
    EXPECT_EQ(position().line, 7);
}

TEST_F(CommandReader, SkipPastTheEndLeavesTheInputWithoutCarriageReturn) {
    EXPECT_EQ(command("99s"), 0);
    EXPECT_EQ(console.screen, prompt_0 + "\r\r\x1b[K\n...skipping 99 lines\n\n");
    EXPECT_EQ(position().line, 30);
}

TEST_F(CommandReader, RedrawAndBackRepositionTheInput) {
    reader.skip_lines(10);
    input->screen_start = {14, 2};  // "line 0\nline 1\n"
    input->search_mark = {7, 1};
    EXPECT_EQ(command("\x0c"), 23);
    EXPECT_EQ(position().offset, 14);
    EXPECT_EQ(position().line, 2);
    EXPECT_EQ(reader.next(), 'l');
    reader.unread('l');
    EXPECT_NE(console.screen.find("\x1b[2J\x1b[H\r"), std::string::npos);

    console.screen.clear();
    EXPECT_EQ(command("'"), 23);
    EXPECT_EQ(position().offset, 7);
    EXPECT_EQ(position().line, 1);
    EXPECT_NE(console.screen.find("\n***Back***\n\n"), std::string::npos);
}

TEST_F(CommandReader, QuitErasesThePromptAndEndsWithZero) {
    type("Q");
    const Outcome outcome = read_command(session(), *input, nullptr);
    EXPECT_EQ(outcome.kind, Outcome::Kind::quit);
    try {
        run_to_end(session(), [&] { return outcome; });
    } catch (const Quit& quit) {
        EXPECT_EQ(quit.status, 0);
    }
    EXPECT_EQ(console.screen, prompt_0 + "\r\x1b[K");
}

TEST_F(CommandReader, AFileThatGrewIsMeasuredAgain) {
    reader.skip_lines(30);  // to the old end, which is not yet met as an end
    std::string appended;
    for (int i = 0; i < 10; ++i) appended += "appended\n";
    std::ofstream grow(input.path(), std::ios::binary | std::ios::app);
    grow << appended;
    grow.close();
    ASSERT_TRUE(grow);
    reader.skip_lines(3);
    EXPECT_EQ(position().offset, 257);
    EXPECT_EQ(command(" "), 23);
    EXPECT_EQ(console.screen, "\x1b[7m--Leaf--(80%)\x1b[0m\r") << "257 of 320 bytes, not of 230";
    EXPECT_EQ(input->size, 320);
}

TEST_F(CommandReader, MessageStandsInPlaceOfThePrompt) {
    screen().message_shown = true;
    EXPECT_EQ(command(" "), 23);
    EXPECT_EQ(console.screen, "\r");
    EXPECT_EQ(screen().message_shown, false);
}

// --- the window changed, or the pager was continued ------------------------

TEST_F(CommandReader, WindowChangeDrawsTheScreenAgain) {
    const std::string clear = "\x1b[2J\x1b[H\r";
    const std::string erase_row = "\r\x1b[K";
    const std::string piped_prompt = "\x1b[7m--Leaf--\x1b[0m";
    const std::string next_prompt = "\x1b[7m--Leaf--(Next file: b.txt)\x1b[0m";
    const std::string prompt_30 = "\x1b[7m--Leaf--(30%)\x1b[0m";  // 10 lines read
    struct Case {
        const char* name;
        bool piped;
        const char* next_file;
        std::string before;  // keys typed before the change
        std::string after;   // and after it
        int32_t page;        // the page length at the new size
        int32_t lines;
        std::string screen;
        TextPosition top;  // where the rows drawn again begin
    };
    // The reader stands at line 10, the screen began at line 2: a screenful
    // of 5 from there ends before line 10 and is drawn as Ctrl-L draws it; one
    // of 23 would read on past line 10, so the 10 rows that end there are
    // drawn instead (a resize never moves on).
    const Case cases[] = {
        {"a file is drawn again from its screen start", false, nullptr, "", "", 5, 5,
         prompt_30 + clear + "\r", {14, 2}},
        {"a colon waiting for its letter is dropped", false, nullptr, ":", "", 5, 5,
         prompt_30 + clear + "\r", {14, 2}},
        {"a count typed before is dropped", false, nullptr, "5", "", 5, 5,
         prompt_30 + clear + "\r", {14, 2}},
        {"a larger screen: the rows that end where the reader stood", false, nullptr, "", "", 23,
         10, prompt_30 + clear + "\r", {0, 0}},
        {"piped input not kept: the prompt alone", true, nullptr, "", " ", 23, 23,
         piped_prompt + erase_row + piped_prompt + "\r", {}},
        {"piped input not kept, a colon waiting", true, nullptr, ":", " ", 23, 23,
         piped_prompt + erase_row + piped_prompt + "\r", {}},
        {"the prompt before the next file alone", false, "b.txt", "", " ", 23, 23,
         next_prompt + erase_row + next_prompt + "\r", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        if (c.piped) pipe_input_not_kept();
        reader.skip_lines(10);
        input->screen_start = {14, 2};
        type(c.before);
        console.keys.push_back(window_changed);
        type(c.after);
        session().pages.page_lines = c.page;
        session().pages.page_set = true;
        EXPECT_EQ(lines_of(read_command(session(), *input, c.next_file)), c.lines);
        screen().out.flush();
        EXPECT_TRUE(console.keys.empty());
        EXPECT_EQ(console.screen, c.screen);
        EXPECT_EQ(console.errors, "") << "no bell";
        if (!c.piped && !c.next_file) {
            EXPECT_EQ(position().offset, c.top.offset);
            EXPECT_EQ(position().line, c.top.line);
        }
    }
}

TEST_F(CommandReader, WindowChangeIsNoCommandForTheDot) {
    pipe_input_not_kept();
    EXPECT_EQ(command("4 "), 4);
    console.keys.push_back(window_changed);
    EXPECT_EQ(command("."), 4);
    EXPECT_EQ(session().last.key, ' ');
    EXPECT_EQ(session().last.count, 4);
}

TEST_F(CommandReader, GivenLengthsStayWhenTheScreenChanges) {
    resize(40, 100);
    EXPECT_EQ(command(" "), 38);
    EXPECT_EQ(command("d"), 19);
    EXPECT_EQ(command("5z"), 5);
    resize(30, 80);
    EXPECT_EQ(command(" "), 5) << "z gave the length";
    EXPECT_EQ(command("d"), 14);
    EXPECT_EQ(command("3d"), 3);
    EXPECT_EQ(command("7\r"), 7);
    resize(10, 40);
    EXPECT_EQ(command(" "), 7);
    EXPECT_EQ(command("d"), 3);
}

TEST_F(CommandReader, NextFilePrompt) {
    EXPECT_EQ(command(" ", "notes.txt"), 23);
    EXPECT_EQ(console.screen, "\x1b[7m--Leaf--(Next file: notes.txt)\x1b[0m\r");
    EXPECT_EQ(screen().prompt_width, 30);
}

}  // namespace
}  // namespace leaf
