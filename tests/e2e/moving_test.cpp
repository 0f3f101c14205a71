// Moving back and about: b, PgUp, Up, Home, End, Down and PgDn on a named file
// and on piped input, with counts, folded lines and the dot; the screen is
// read back from the terminal emulator, and = tells the line number after
// each move.
#include "harness.h"
#include "pager_bytes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace leaf::e2e {
namespace {

// Three full screenfuls paged on with space show 92 lines with the first one, so the cases that go
// forward never meet the end of the 100 lines by accident.
constexpr int total = 100;
constexpr int page = 23;

// Where a move leaves the screen: its top row, the text of its prompt row
// (the row below the screenful) and what = then tells.
struct Expected {
    std::string top;
    std::string prompt;
    std::string line_number;
    // Rings counted from the start of the session up to the = key; a case that leaves this at 0
    // checks that its keys were silent.
    int bells = 0;
};

struct MoveCase {
    const char* name;
    std::vector<std::string> keys;  // typed one at a time at the prompt
    Expected file;                  // on a.txt
    Expected piped;                 // the same text piped in
};

std::string line(int n) { return "line " + std::to_string(n); }

// The last row that is not blank: where the prompt stands.
int prompt_row(const Harness& h) {
    // The search runs upwards because the prompt is on row 23 under a first screenful and a row
    // lower once the screen has scrolled. On a blank screen it stops at row 0.
    int row = screen_rows - 1;
    while (row > 0 && h.row(row).empty()) --row;
    return row;
}

void expect_screen(const Harness& h, const Expected& e, const std::string& what) {
    SCOPED_TRACE(what);
    // The top line is found by counting 23 rows up from the prompt, so the same check holds
    // whether or not the move scrolled the screen.
    EXPECT_EQ(h.row(prompt_row(h) - page), e.top) << h.screen_text();
    EXPECT_EQ(h.standout_text(prompt_row(h)), e.prompt) << h.screen_text();
}

// Plays one case in a session of its own, so neither bells nor a remembered command carry over
// from another case. The file and piped sessions get the same text and keys and differ only in how
// the text arrives and which expectation is used.
void run_case(const MoveCase& c, bool piped) {
    SCOPED_TRACE(testing::Message() << c.name << (piped ? " (piped)" : " (file)"));
    const Expected& e = piped ? c.piped : c.file;
    Harness h;
    h.write_file("a.txt", numbered(1, total));
    Launch launch = piped ? Launch{} : Launch{"a.txt"};
    if (piped) launch.with_stdin(numbered(1, total));
    h.start(launch);
    h.press(c.keys);
    h.wait_for_key_read();
    expect_screen(h, e, "after the keys");
    EXPECT_EQ(h.bells(), e.bells);
    // The prompt's row is taken before = is typed, because the line number then appears on that
    // row in place of the prompt.
    const int row = prompt_row(h);
    h.press({"="});
    h.wait_for_key_read();
    EXPECT_EQ(h.row(row), e.line_number);
    h.press({"q"});
    EXPECT_EQ(h.wait_for_exit(), ExitStatus::code(0));
    EXPECT_EQ(h.modes(), h.initial_modes());
}

const std::string piped_prompt = "--Leaf--";
// The share of the file's bytes, not of its lines, rounded down: 23 lines are 175 of 792 bytes,
// which gives 22%, and 46 lines are 359 bytes, which gives 45%.
std::string percent(int shown) {
    const auto offset = static_cast<int64_t>(numbered(1, shown).size());
    const auto size = static_cast<int64_t>(numbered(1, total).size());
    return "--Leaf--(" + std::to_string(offset * 100 / size) + "%)";
}

TEST(Moving, BackAndAboutOnAFileAndOnPipedInput) {
    const MoveCase cases[] = {
        {"b goes back a screenful", {" ", "b"}, {line(1), percent(23), "23"},
         {line(1), piped_prompt, "23"}},
        {"PgUp as b", {" ", " ", keys::page_up}, {line(24), percent(46), "46"},
         {line(24), piped_prompt, "46"}},
        {"Up goes back one line", {" ", keys::up}, {line(23), percent(45), "45"},
         {line(23), piped_prompt, "45"}},
        {"a count goes back that many lines", {" ", "5b"}, {line(19), percent(41), "41"},
         {line(19), piped_prompt, "41"}},
        {"a count more than there is stops at the start", {" ", "90b"}, {line(1), percent(23), "23"},
         {line(1), piped_prompt, "23"}},
        {"the dot repeats b", {" ", " ", " ", "b", "."}, {line(24), percent(46), "46"},
         {line(24), piped_prompt, "46"}},
        {"Home goes to the start", {" ", " ", keys::home}, {line(1), percent(23), "23"},
         {line(1), piped_prompt, "23"}},
        {"End shows the last screenful, with its prompt", {keys::end},
         {line(total - page + 1), percent(total), "100"},
         {line(total - page + 1), piped_prompt, "100"}},
        {"b after End", {keys::end, "b"}, {line(total - 2 * page + 1), percent(total - page), "77"},
         {line(total - 2 * page + 1), piped_prompt, "77"}},
        {"going back from the first screenful rings", {"b"}, {line(1), percent(23), "23", 1},
         {line(1), piped_prompt, "23", 1}},
        {"Home on the first screenful rings", {keys::home}, {line(1), percent(23), "23", 1},
         {line(1), piped_prompt, "23", 1}},
        {"Down as Return", {keys::down, keys::down}, {line(3), percent(25), "25"},
         {line(3), piped_prompt, "25"}},
        {"b after Return goes back from the top shown", {keys::down, keys::down, "b"},
         {line(1), percent(23), "23"}, {line(1), piped_prompt, "23"}},
        {"Up after a count of lines", {"5 ", keys::up}, {line(5), percent(27), "27"},
         {line(5), piped_prompt, "27"}},
        {"PgDn as space, then Up", {keys::page_down, keys::up}, {line(23), percent(45), "45"},
         {line(23), piped_prompt, "45"}},
    };
    for (const MoveCase& c : cases) {
        run_case(c, false);
        run_case(c, true);
    }
}

TEST(Moving, AFoldedLineIsPassedARowAtATime) {
    // Line 30 takes three rows: 80, 80 and 40 columns.
    const std::string text = numbered(1, 29) + std::string(200, 'f') + "\n" + numbered(31, 60);
    const std::string f80(80, 'f');
    const std::string f40(40, 'f');
    // From a screenful that starts at line 31, Up after Up: the top row, and
    // the line = tells (the last line shown).
    const std::vector<std::pair<std::string, std::string>> ups = {
        {f40, "52"}, {f80, "51"}, {f80, "50"}, {line(29), "49"}, {line(28), "48"}};
    for (bool piped : {false, true}) {
        SCOPED_TRACE(piped ? "piped" : "file");
        Harness h;
        h.write_file("a.txt", text);
        Launch launch = piped ? Launch{"+31"} : Launch{"+31", "a.txt"};
        if (piped) launch.with_stdin(text);
        h.start(launch);
        h.wait_for_key_read();
        ASSERT_EQ(h.row(0), line(31)) << h.screen_text();
        for (const auto& [top, number] : ups) {
            SCOPED_TRACE(number);
            h.press({keys::up});
            h.wait_for_key_read();
            EXPECT_EQ(h.row(0), top) << h.screen_text();
            h.press({"="});
            h.wait_for_key_read();
            EXPECT_EQ(h.row(page), number);
        }
        h.press({"q"});
        EXPECT_EQ(h.wait_for_exit(), ExitStatus::code(0));
    }
}

// End stops at a prompt of 100% although nothing is left to show, and it takes one more space to
// go on to the next file's prompt.
TEST(Moving, SpaceAfterEndLeavesTheInput) {
    Harness h;
    h.write_file("a.txt", numbered(1, total));
    h.write_file("b.txt", "b1\n");
    h.start({"a.txt", "b.txt"});
    h.press({keys::end});
    h.wait_for_key_read();
    EXPECT_EQ(h.standout_text(page), "--Leaf--(100%)") << h.screen_text();
    h.press({" "});
    h.wait_for_key_read();
    EXPECT_EQ(h.standout_text(page), "--Leaf--(Next file: b.txt)") << h.screen_text();
    h.press({"q"});
    EXPECT_EQ(h.wait_for_exit(), ExitStatus::code(0));
}

TEST(Moving, PipedInputThatCannotBeKeptSaysSoOnceAndRings) {
    Harness h;
    // The directory in TMPDIR does not exist, so there is nowhere to keep what was read from the
    // pipe.
    h.start(Launch{}.with_stdin(numbered(1, total)).with_env("TMPDIR", "/nonexistent/leaf"));
    h.wait_for_key_read();
    EXPECT_EQ(h.standout_text(page), "Can't keep the input: no going back") << h.screen_text();
    h.press({" ", "b", keys::ctrl_l, "'", keys::home, keys::end});
    h.wait_for_key_read();
    // Six keys but five rings: the space still pages on, while b, Ctrl-L, the apostrophe, Home and
    // End each need input that was not kept.
    EXPECT_EQ(h.bells(), 5);
    // The space has scrolled the prompt from row 23 to row 24, where the plain prompt stands again
    // instead of the message.
    EXPECT_EQ(h.standout_text(24), piped_prompt) << "told once\n" << h.screen_text();
    h.press({"q"});
    EXPECT_EQ(h.wait_for_exit(), ExitStatus::code(0));
}

}  // namespace
}  // namespace leaf::e2e
