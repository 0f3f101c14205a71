// Colon commands in a terminal: :f, the moves of :n and :p with and without
// counts (announced, then the file they lead to), the dot after a colon
// command, the quits and the bell.
#include "harness.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace leaf::e2e {
namespace {

using Rows = std::vector<std::string>;

// Thirty lines naming their file, so that every file has a prompt.
std::string lines_of(const std::string& name, int count = 30) {
    std::string text;
    for (int i = 1; i <= count; ++i) text += name + " line " + std::to_string(i) + "\n";
    return text;
}

int last_row(const Harness& h) { return static_cast<int>(h.used_rows().size()) - 1; }

std::string prompt(const Harness& h) { return h.standout_text(last_row(h)); }

struct Inputs {
    std::vector<std::string> files;
    bool piped = false;
};

void start(Harness& h, const Inputs& run) {
    Launch launch{std::vector<std::string>(run.files)};
    for (const std::string& name : run.files) h.write_file(name, lines_of(name));
    if (run.piped) launch.with_stdin(lines_of("pipe"));
    h.start(launch);
    h.wait_for_key_read();
}

const std::vector<std::string> abc = {"a", "b", "c"};
const std::vector<std::string> abcde = {"a", "b", "c", "d", "e"};

TEST(ColonCommands, MovesAnnounceTheFileAndLeadToIt) {
    struct Case {
        const char* what;
        Inputs inputs;
        std::vector<std::string> keys;
        std::string announced;  // the last announcement on the screen
        std::string next;       // the file the prompt names, then shows after a space
    };
    const Case cases[] = {
        {":n", {abc}, {":n"}, "...Skipping to file b", "b"},
        {":N", {abc}, {":N"}, "...Skipping to file b", "b"},
        {"3:n with two files after", {abc}, {"3:n"}, "...Skipping to file c", "c"},
        {"1:n on the last file", {{"a"}}, {"1:n"}, "...Skipping back to file a", "a"},
        {":p inside the first file", {abc}, {":p"}, "...Skipping back to file a", "a"},
        {":P inside the second", {abc}, {":n", " ", ":P"}, "...Skipping back to file b", "b"},
        {"5:p inside the third", {abc}, {":n", " ", ":n", " ", "5:p"}, "...Skipping back to file a", "a"},
        {":p at the prompt before a file", {abc}, {":n", ":p"}, "...Skipping back to file a", "a"},
        {"the dot after 2:n", {abcde}, {"2:n", "."}, "...Skipping to file e", "e"},
        {":n on piped input", {abc, true}, {":n"}, "...Skipping to file a", "a"},
        {"2:n on piped input", {abc, true}, {"2:n"}, "...Skipping to file b", "b"},
        {"9:n on piped input", {abc, true}, {"9:n"}, "...Skipping to file c", "c"},
    };
    for (const Case& c : cases) {
        Harness h;
        start(h, c.inputs);
        h.press(c.keys);
        h.wait_for_key_read();
        // The announcement, a blank line, and the prompt for the file.
        Rows rows = h.used_rows();
        ASSERT_GE(rows.size(), 3u) << c.what;
        EXPECT_EQ(rows[rows.size() - 3], c.announced) << c.what;
        EXPECT_EQ(rows[rows.size() - 2], "") << c.what;
        EXPECT_EQ(prompt(h), "--Leaf--(Next file: " + c.next + ")") << c.what;

        // A space shows it from its start: with banners 21 lines, alone 23.
        h.press({" "});
        h.wait_for_key_read();
        bool banners = c.inputs.files.size() > 1 || c.inputs.piped;
        std::string last_shown = c.next + " line " + (banners ? "21" : "23");
        EXPECT_EQ(h.row(last_row(h) - 1), last_shown) << c.what;
        if (banners) {
            EXPECT_EQ(h.row(last_row(h) - 23), c.next) << c.what << ": the banner";
        }
    }
}

TEST(ColonCommands, FileInformationStandsInPlaceOfThePrompt) {
    struct Case {
        const char* what;
        Inputs inputs;
        std::vector<std::string> keys;
        std::string shown;
    };
    const Case cases[] = {
        {"named file", {{"notes.txt"}}, {":f"}, "\"notes.txt\" line 23"},
        {"piped input", {{}, true}, {":f"}, "[Not a file] line 23"},
        {"at the prompt before a file", {abc}, {":n", ":f"}, "\"b\" line 0"},
    };
    for (const Case& c : cases) {
        Harness h;
        start(h, c.inputs);
        h.press(c.keys);
        h.wait_for_key_read();
        EXPECT_EQ(h.row(last_row(h)), c.shown) << c.what;
        EXPECT_EQ(prompt(h), "") << c.what << ": not in standout";
        // The next key is read with the information still in place.
        h.press({"q"});
        EXPECT_EQ(h.wait_for_exit(), ExitStatus::code(0)) << c.what;
    }
}

TEST(ColonCommands, Quits) {
    struct Case {
        const char* what;
        Inputs inputs;
        std::vector<std::string> keys;
    };
    const Case cases[] = {
        {":q", {abc}, {":q"}},
        {":Q", {abc}, {":Q"}},
        {":n on the last file", {{"a"}}, {":n"}},
        {":n inside the last of three", {abc}, {"2:n", " ", ":n"}},
        {":n on piped input without names", {{}, true}, {":n"}},
    };
    for (const Case& c : cases) {
        Harness h;
        start(h, c.inputs);
        h.press(c.keys);
        EXPECT_EQ(h.wait_for_exit(), ExitStatus::code(0)) << c.what;
        EXPECT_EQ(h.modes(), h.initial_modes()) << c.what;
        EXPECT_EQ(prompt(h), "") << c.what << ": the prompt is erased";
    }
}

TEST(ColonCommands, WrongLettersRingOnce) {
    Harness h;
    start(h, {abc});
    const std::string before = h.screen_text();
    // A letter that is no command, an arrow key (its scan code 48h is an "H",
    // which must not show the help) and a function key: one bell each.
    h.press({":x"});
    h.wait_for_key_read();
    EXPECT_EQ(h.bells(), 1);
    h.press({":" + keys::up});
    h.wait_for_key_read();
    EXPECT_EQ(h.bells(), 2);
    h.press({":" + keys::f1});
    h.wait_for_key_read();
    EXPECT_EQ(h.bells(), 3);
    EXPECT_EQ(h.screen_text(), before);
    h.press({" "});
    h.wait_for_key_read();
    // The next command works as usual: the rest of a, then the prompt for b.
    EXPECT_EQ(h.row(last_row(h) - 1), "a line 30");
    EXPECT_EQ(prompt(h), "--Leaf--(Next file: b)");
}

TEST(ColonCommands, PreviousOnPipedInputRings) {
    Harness h;
    start(h, {abc, true});
    const std::string before = h.screen_text();
    h.press({":p"});
    h.wait_for_key_read();
    EXPECT_EQ(h.bells(), 1);
    EXPECT_EQ(h.screen_text(), before);
}

}  // namespace
}  // namespace leaf::e2e
