// Colon commands and moving between files: the moves of skip_files inside a
// file, at the prompt before one and on piped input; the letters, the bell,
// the quits and the dot repeat, over the fake console.
#include <gtest/gtest.h>

#include <string>

#include "commands/colon.h"
#include "commands/command_reader.h"
#include "input/input_stream.h"
#include "screen/output.h"
#include "startup/pager_state.h"
#include "support.h"

namespace leaf {
namespace {

using testing::ConsoleGuard;
using testing::FakeConsole;
using testing::Quit;

const char* const five_names[] = {"a", "b", "c", "d", "e"};

class Colon : public ::testing::Test {
protected:
    void SetUp() override {
        state.page_lines = 23;
        state.file_names = five_names;
        state.file_count = 5;
    }

    // The file index where the file loop goes on: one more after a named
    // file, none after the piped input.
    int arrival() const { return state.file_index + (state.input_is_pipe ? 0 : 1); }

    int16_t command(const std::string& keys, const char* file_name = nullptr) {
        console.type(keys);
        int16_t lines = read_command(file_name, stream);
        flush_output();
        EXPECT_TRUE(console.keys.empty()) << keys << ": keys left";
        return lines;
    }
    int quit_status(const std::string& keys) {
        console.type(keys);
        try {
            read_command(nullptr, stream);
        } catch (const Quit& quit) {
            return quit.status;
        }
        return -1;
    }

    FakeConsole console;
    ConsoleGuard guard{console};
    InputStream stream;  // the colon commands never read the input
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
        state.file_index = c.index;
        state.inside_file = c.place == inside;
        state.input_is_pipe = c.place == piped;
        console.screen.clear();
        skip_files(c.n);
        flush_output();
        if (c.arrives < 0) {
            EXPECT_EQ(state.file_index, c.index) << what;
            EXPECT_EQ(console.screen, "") << what;
            continue;
        }
        EXPECT_EQ(arrival(), c.arrives) << what;
        EXPECT_EQ(console.screen, std::string("\n...Skipping ") + c.announced + "\n\n") << what;
    }
}

TEST_F(Colon, NoNamesNothingToSkip) {
    state.file_count = 0;
    state.input_is_pipe = 1;
    skip_files(2);
    flush_output();
    EXPECT_EQ(console.screen, "");
    EXPECT_EQ(state.file_index, 0);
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
    for (const Case& c : cases) {
        state.file_index = 2;
        state.input_is_pipe = c.pipe;
        state.current_line = c.line;
        state.message_shown = 1;  // the first prompt is not drawn: only :f shows
        state.prompt_width = 12;
        console.screen.clear();
        EXPECT_EQ(command(":f "), 23) << c.what;
        EXPECT_EQ(console.screen, "\r\x1b[K" + c.shown + "\r") << c.what;
        EXPECT_EQ(state.prompt_width, static_cast<int16_t>(c.shown.size())) << c.what;
    }
}

TEST_F(Colon, NextAndPreviousLeaveTheInput) {
    state.file_index = 1;
    state.inside_file = 1;
    state.message_shown = 1;
    state.prompt_width = 12;
    EXPECT_EQ(command(":n"), 0);
    EXPECT_EQ(console.screen, "\r\r\x1b[K\n...Skipping to file c\n\n\r");
    EXPECT_EQ(arrival(), 2);

    state.file_index = 3;
    EXPECT_EQ(command("2:P"), 0);
    EXPECT_EQ(arrival(), 2) << "inside d, back by 2 is c";
    EXPECT_EQ(state.last_colon_command, 'P') << "kept as typed";
}

TEST_F(Colon, DotRepeatsTheColonCommandWithItsCount) {
    state.file_index = 0;
    state.inside_file = 1;
    EXPECT_EQ(command("2:N"), 0);
    EXPECT_EQ(arrival(), 2);
    state.file_index = static_cast<int16_t>(arrival());  // the file loop moves on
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
        state.file_index = 4;
        state.inside_file = !c.pipe;
        state.input_is_pipe = c.pipe;
        state.file_count = c.count;
        if (c.pipe) state.file_index = 0;
        EXPECT_EQ(quit_status(c.keys), 0) << c.what;
        console.keys.clear();
    }
}

TEST_F(Colon, NextOnPipedInputLeadsToTheFirstName) {
    state.input_is_pipe = 1;
    state.file_count = 1;
    EXPECT_EQ(command(":n"), 0);
    EXPECT_EQ(arrival(), 0);
    EXPECT_NE(console.screen.find("\n...Skipping to file a\n\n"), std::string::npos);
}

TEST_F(Colon, RefusedLettersRingOnceAndStay) {
    struct Case {
        const char* what;
        std::string keys;
        bool pipe;
        int16_t stored;  // last_colon_command afterwards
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
        state.file_index = 1;
        state.input_is_pipe = c.pipe;
        state.message_shown = 1;
        console.screen.clear();
        console.errors.clear();
        // Then the dot repeats the refused letter without reading one.
        EXPECT_EQ(command(c.keys + ". "), 23) << c.what;
        EXPECT_EQ(console.errors, "\a\a") << c.what;
        EXPECT_EQ(console.screen, "\r") << c.what << ": nothing but the closing carriage return";
        EXPECT_EQ(state.file_index, 1) << c.what;
        EXPECT_EQ(state.last_colon_command, c.stored) << c.what;
    }
}

}  // namespace
}  // namespace leaf
