// How leaf ends, whatever ends it: the prompt erased, leaf still running
// after a resize at the end of the input, and no key typed for it left in the
// terminal's input for the shell to read.
#include "harness.h"
#include "pager_bytes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace leaf::e2e {
namespace {

// Every row of the screen in plain video: no prompt is left standing.
void expect_no_standout(const Harness& h) {
    for (int row = 0; row < h.rows(); ++row) EXPECT_EQ(h.standout_text(row), "") << "row " << row;
}

TEST(Ending, NoPromptIsLeftBehind) {
    struct Case {
        const char* name;
        std::vector<std::string> keys;  // the last one ends leaf
    };
    const Case cases[] = {
        {"End, then space past the end", {keys::end, " "}},
        {"End, Home, then space to the end", {keys::end, keys::home, " ", " "}},
        {"End, b, then space to the end", {keys::end, "b", " "}},
        {"q after End", {keys::end, "q"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.write_file("a.txt", numbered(1, 60));
        h.start({"a.txt"});
        h.press(c.keys);
        EXPECT_EQ(h.wait_for_exit(), ExitStatus::code(0));
        expect_no_standout(h);
        EXPECT_EQ(h.cursor().col, 0);
        EXPECT_EQ(h.row(h.cursor().row), "");
        EXPECT_EQ(h.modes(), h.initial_modes());
    }
}

// Near the end, a larger window draws the screenful that ends where leaf
// stood, with its prompt: it does not read on to the end and end.
TEST(Ending, AResizeAtTheEndKeepsLeafRunning) {
    Harness h(12, 40);
    h.write_file("a.txt", numbered(1, 60));
    h.start({"a.txt"});
    h.press({keys::end});
    h.wait_for_key_read();
    EXPECT_EQ(h.row(9), "line 60");
    h.resize(25, 80);
    ASSERT_FALSE(h.wait_for_key_read_or_exit()) << "the resize ended leaf";
    EXPECT_EQ(h.row(0), "line 38");
    EXPECT_EQ(h.row(22), "line 60");
    EXPECT_EQ(h.standout_text(23), "--Leaf--(100%)");
    h.press({keys::up});
    h.wait_for_key_read();
    EXPECT_EQ(h.row(0), "line 37");
    EXPECT_EQ(h.row(22), "line 59");
    h.press({"q"});
    EXPECT_EQ(h.wait_for_exit(), ExitStatus::code(0));
}

// Ctrl-L after End draws the last screenful again with its prompt: a redraw
// shows what was on display, it does not page on to the end and end.
TEST(Ending, ARedrawAtTheEndKeepsLeafRunning) {
    Harness h;
    h.write_file("a.txt", numbered(1, 60));
    h.start({"a.txt"});
    h.press({keys::end, keys::ctrl_l});
    ASSERT_FALSE(h.wait_for_key_read_or_exit()) << "the redraw ended leaf";
    EXPECT_EQ(h.row(0), "line 38");
    EXPECT_EQ(h.row(22), "line 60");
    EXPECT_EQ(h.standout_text(23), "--Leaf--(100%)");
    h.press({"b"});
    h.wait_for_key_read();
    EXPECT_EQ(h.row(0), "line 15");
    h.press({"q"});
    EXPECT_EQ(h.wait_for_exit(), ExitStatus::code(0));
}

// Keys typed together with the one that ends leaf are meant for it, not
// for the shell after it: none is left in the terminal's input.
TEST(Ending, KeysTypedAfterTheLastOneAreDiscarded) {
    struct Case {
        const char* name;
        std::string typed;
    };
    const Case cases[] = {
        {"q, then a shell command", "q!!\r"},
        {"space past the end, then more", "  ls\r"},
        {"the break key, then more", "\x03" "!!\r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.write_file("a.txt", numbered(1, 30));
        h.start({"a.txt"});
        h.wait_for_key_read();
        h.send(c.typed);
        EXPECT_EQ(h.wait_for_exit(), ExitStatus::code(0));
        EXPECT_EQ(h.typed_unread(), 0);
        EXPECT_EQ(h.modes(), h.initial_modes());
    }
}

}  // namespace
}  // namespace leaf::e2e
