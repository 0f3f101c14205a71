// Colon commands and moving between files: the moves of skip_files inside a
// file, at the prompt before one and on piped input; the letters, the bell,
// the quits and the dot repeat, over the fake console.
#include <gtest/gtest.h>

#include <string>

#include "commands/colon.h"
#include "commands/command_reader.h"
#include "commands/session.h"
#include "pager/ending.h"
#include "screen/output.h"
#include "support.h"

namespace leaf {
namespace {

using testing::ConsoleGuard;
using testing::FakeConsole;
using testing::Quit;
using testing::TempInput;

const char* const five_names[] = {"a", "b", "c", "d", "e"};

class Colon : public ::testing::Test {
protected:
    void SetUp() override {
        session().pages.page_lines = 23;
        files().names = five_names;
        files().count = 5;
    }

    Session& session() { return guard.session(); }
    FileList& files() { return session().files; }
    Screen& screen() { return session().screen; }

    // The file index where the file loop goes on: one more after a named
    // file, none after the piped input.
    int arrival() { return files().index + (input.piped ? 0 : 1); }

    // The lines the command asks for (0: the input left).
    int32_t lines_of(const Outcome& outcome) {
        EXPECT_TRUE(outcome.kind == Outcome::Kind::show ||
                    outcome.kind == Outcome::Kind::left_at_end);
        return outcome.kind == Outcome::Kind::show ? outcome.lines : 0;
    }
    int32_t command(const std::string& keys, const char* file_name = nullptr) {
        return command_on(input, keys, file_name);
    }
    int32_t command_on(Input& on, const std::string& keys, const char* file_name = nullptr) {
        console.type(keys);
        int32_t lines = lines_of(read_command(session(), on, file_name));
        screen().out.flush();
        EXPECT_TRUE(console.keys.empty()) << keys << ": keys left";
        return lines;
    }
    // The status the pager ends with after the keys; -1 when they do not end it.
    int quit_status(const std::string& keys) {
        console.type(keys);
        const Outcome outcome = read_command(session(), input, nullptr);
        if (outcome.kind != Outcome::Kind::quit) return -1;
        try {
            run_to_end(session(), [&] { return outcome; });
        } catch (const Quit& quit) {
            return quit.status;
        }
        return -1;
    }

    FakeConsole console;
    ConsoleGuard guard{console};
    Input input;  // never begun: the colon commands never read the input
};

enum Place { inside, before, piped };

TEST_F(Colon, MovesTable) {
    struct Case {
        Place place;
        int16_t index;  // file_index when the command is given
        int16_t n;
        int arrives;    // -1: nothing moves, nothing is written
        const char* announced;
    };
    const Case cases[] = {
        // :n and k:n, inside a file and at the prompt before one.
        {inside, 1, 1, 2, "to file c"},
        {inside, 1, 3, 4, "to file e"},
        {inside, 1, 9, 4, "to file e"},
        {inside, 4, 1, 4, "back to file e"},
        {inside, 3, 32767, 4, "to file e"},
        {before, 1, 1, 2, "to file c"},
        {before, 3, 2, 4, "to file e"},
        {before, 4, 1, 4, "back to file e"},
        // :p and k:p: inside a file counted from the file after it.
        {inside, 2, -1, 2, "back to file c"},
        {inside, 2, -2, 1, "back to file b"},
        {inside, 2, -5, 0, "back to file a"},
        {inside, 0, -1, 0, "back to file a"},
        {inside, 4, -32767, 0, "back to file a"},
        {before, 2, -1, 1, "back to file b"},
        {before, 2, -5, 0, "back to file a"},
        {before, 0, -1, 0, "back to file a"},
        // Piped input comes before every name: a move by k leads to the k-th.
        {piped, 0, 1, 0, "to file a"},
        {piped, 0, 3, 2, "to file c"},
        {piped, 0, 9, 4, "to file e"},
        {piped, 0, -1, -1, nullptr},
        // No move.
        {inside, 2, 0, -1, nullptr},
        {before, 2, 0, -1, nullptr},
    };
    for (const Case& c : cases) {
        std::string what = std::string(c.place == inside ? "inside " : c.place == before ? "before " : "piped ") +
                           std::to_string(c.index) + " by " + std::to_string(c.n);
        files().index = c.index;
        files().inside_file = c.place == inside;
        input.piped = c.place == piped;
        console.screen.clear();
        skip_files(session(), input.piped, c.n);
        screen().out.flush();
        if (c.arrives < 0) {
            EXPECT_EQ(files().index, c.index) << what;
            EXPECT_EQ(console.screen, "") << what;
            continue;
        }
        EXPECT_EQ(arrival(), c.arrives) << what;
        EXPECT_EQ(console.screen, std::string("\n...Skipping ") + c.announced + "\n\n") << what;
    }
}

TEST_F(Colon, NoNamesNothingToSkip) {
    files().count = 0;
    input.piped = true;
    skip_files(session(), input.piped, 2);
    screen().out.flush();
    EXPECT_EQ(console.screen, "");
    EXPECT_EQ(files().index, 0);
}

TEST_F(Colon, FileInformation) {
    struct Case {
        const char* what;
        bool pipe;
        int64_t line;
        std::string shown;
    };
    const Case cases[] = {
        {"named file", false, 41, "\"c\" line 41"},
        {"beyond 16 bits", false, 100000, "\"c\" line 100000"},
        {"piped input", true, 7, "[Not a file] line 7"},
    };
    // :f reads the line the input stands on.
    TempInput at_line("");
    for (const Case& c : cases) {
        files().index = 2;
        at_line->piped = c.pipe;
        ASSERT_TRUE(at_line.reader().seek({0, c.line})) << c.what;
        screen().message_shown = true;  // the first prompt is not drawn: only :f shows
        screen().prompt_width = 12;
        console.screen.clear();
        EXPECT_EQ(command_on(*at_line, ":f "), 23) << c.what;
        EXPECT_EQ(console.screen, "\r\x1b[K" + c.shown + "\r") << c.what;
        EXPECT_EQ(screen().prompt_width, static_cast<int16_t>(c.shown.size())) << c.what;
    }
}

TEST_F(Colon, NextAndPreviousLeaveTheInput) {
    files().index = 1;
    files().inside_file = true;
    screen().message_shown = true;
    screen().prompt_width = 12;
    EXPECT_EQ(command(":n"), 0);
    EXPECT_EQ(console.screen, "\r\r\x1b[K\n...Skipping to file c\n\n\r");
    EXPECT_EQ(arrival(), 2);

    files().index = 3;
    EXPECT_EQ(command("2:P"), 0);
    EXPECT_EQ(arrival(), 2) << "inside d, back by 2 is c";
    EXPECT_EQ(session().last.colon_letter, 'P') << "kept as typed";
}

TEST_F(Colon, DotRepeatsTheColonCommandWithItsCount) {
    files().index = 0;
    files().inside_file = true;
    EXPECT_EQ(command("2:N"), 0);
    EXPECT_EQ(arrival(), 2);
    files().index = static_cast<int16_t>(arrival());  // the file loop moves on
    console.screen.clear();
    EXPECT_EQ(command("7."), 0) << "the dot reads no letter";
    EXPECT_EQ(arrival(), 4);
    EXPECT_NE(console.screen.find("to file e"), std::string::npos);
}

TEST_F(Colon, QuitsEndWithZero) {
    struct Case {
        const char* what;
        const char* keys;
        bool pipe;
        int16_t count;
    };
    const Case cases[] = {
        {":q", ":q", false, 5},
        {":Q", ":Q", false, 5},
        {":n on the last file", ":n", false, 5},
        {":n on piped input without names", ":n", true, 0},
        {"3:n on piped input without names", "3:n", true, 0},
    };
    for (const Case& c : cases) {
        files().index = 4;
        files().inside_file = !c.pipe;
        input.piped = c.pipe;
        files().count = c.count;
        if (c.pipe) files().index = 0;
        EXPECT_EQ(quit_status(c.keys), 0) << c.what;
        console.keys.clear();
    }
}

TEST_F(Colon, NextOnPipedInputLeadsToTheFirstName) {
    input.piped = true;
    files().count = 1;
    EXPECT_EQ(command(":n"), 0);
    EXPECT_EQ(arrival(), 0);
    EXPECT_NE(console.screen.find("\n...Skipping to file a\n\n"), std::string::npos);
}

TEST_F(Colon, RefusedLettersRingOnceAndStay) {
    struct Case {
        const char* what;
        std::string keys;
        bool pipe;
        int16_t stored;  // the colon letter recorded afterwards
    };
    const Case cases[] = {
        {"unknown letter", ":x", false, 'x'},
        {"digit", ":3", false, '3'},
        {"escape", ":\x1b", false, 0x1b},
        {"backspace", ":\b", false, 0x08},
        {"arrow key, scan code and all", ":\x1b[A", false, 0x48 | 0x80},
        {"function key", ":\x1bOP", false, 0x3b | 0x80},
        {":p on piped input", ":p", true, 'p'},
    };
    for (const Case& c : cases) {
        files().index = 1;
        input.piped = c.pipe;
        screen().message_shown = true;
        console.screen.clear();
        console.errors.clear();
        // Then the dot repeats the refused letter without reading one.
        EXPECT_EQ(command(c.keys + ". "), 23) << c.what;
        EXPECT_EQ(console.errors, "\a\a") << c.what;
        EXPECT_EQ(console.screen, "\r") << c.what << ": nothing but the closing carriage return";
        EXPECT_EQ(files().index, 1) << c.what;
        EXPECT_EQ(session().last.colon_letter, c.stored) << c.what;
    }
}

}  // namespace
}  // namespace leaf
