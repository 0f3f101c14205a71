// Staying at the end with -e, end to end: the end of the last input shows
// the prompt with (END) and waits there; the keys that go back, searches and
// the colon commands work from it, and a key that goes forward ends leaf.
#include "harness.h"
#include "pager_bytes.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace leaf::e2e {
namespace {

constexpr int page = 23;
constexpr int total = 30;
const std::string at_end = "--Leaf--(END)";

std::string line(int n) { return "line " + std::to_string(n); }

// The row the prompt stands on: the last that is not blank.
int prompt_row(const Harness& h) {
    int row = h.rows() - 1;
    while (row > 0 && h.row(row).empty()) --row;
    return row;
}

std::string prompt(const Harness& h) { return h.standout_text(prompt_row(h)); }

std::string percent(int shown) {
    const auto offset = static_cast<int64_t>(numbered(1, shown).size());
    const auto size = static_cast<int64_t>(numbered(1, total).size());
    return "--Leaf--(" + std::to_string(offset * 100 / size) + "%)";
}

TEST(End, AForwardKeyAtTheEndEndsLeaf) {
    const std::vector<std::string> forward = {" ",     keys::page_down, "z",  keys::enter,
                                              "\n",    keys::down,      "d",  keys::ctrl_d,
                                              "s",     "f",             "5 ", "."};
    for (const std::string& key : forward) {
        SCOPED_TRACE("key " + escape_bytes(key));
        Harness h;
        h.write_file("a.txt", numbered(1, total));
        h.start({"-e", "a.txt"});
        // Paging on reaches the end: the prompt stays there.
        h.press({" "});
        h.wait_for_key_read();
        EXPECT_EQ(h.row(prompt_row(h) - 1), line(total)) << h.screen_text();
        EXPECT_EQ(prompt(h), at_end) << h.screen_text();
        const int row = prompt_row(h);
        h.mark();
        h.send(key);
        EXPECT_EQ(h.wait_for_exit(), ExitStatus::code(0));
        EXPECT_EQ(h.row(row), "") << "the prompt is erased\n" << h.screen_text();
        EXPECT_EQ(h.row(row - 1), line(total));
        EXPECT_EQ(h.written_since_mark().find(line(total)), std::string::npos) << "nothing shown again";
        EXPECT_EQ(h.modes(), h.initial_modes());
    }
}

// From the end: each row gives the keys typed there, one at a time, and
// where they leave the screen (its top row and its prompt); leaf waits for a
// key after them.
TEST(End, BackwardKeysSearchesAndColonCommandsWorkThere) {
    struct Case {
        const char* name;
        std::vector<std::string> keys;
        std::string top;     // "": not looked at
        std::string prompt;  // in standout; "" when a line not in standout stands there
        std::string bottom;  // the row above the prompt, or the line in its place
    };
    const Case cases[] = {
        {"b goes back a screenful", {"b"}, line(1), percent(23), line(23)},
        {"Up goes back a line", {keys::up}, line(7), percent(29), line(29)},
        {"back, then forward to the end again", {"b", " "}, line(8), at_end, line(total)},
        {"Down below the end stays there", {keys::up, keys::down}, line(8), at_end, line(total)},
        {"Home", {keys::home}, line(1), percent(23), line(23)},
        {"End at the end", {keys::end}, line(8), at_end, line(total)},
        {"a search from the start that shows the end",
         {keys::home, "/line 25\r"}, line(8), at_end, line(total)},
        {"a search from the end finds nothing", {"/line 2\r"}, line(8), "Pattern not found",
         line(total)},
        {"the line number", {"="}, line(8), "", "30"},
        {"the file's name and line", {":f"}, line(8), "", "\"a.txt\" line 30"},
        {"a shell command", {"!echo ran\r"}, "", at_end, "------------------------"},
        {"F, stopped by a key", {"F", "x"}, line(8), at_end, line(total)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.write_file("a.txt", numbered(1, total));
        h.start(Launch{"-e", "a.txt"}.with_env("COMSPEC", "/bin/sh"));
        h.press({keys::end});
        h.wait_for_key_read();
        ASSERT_EQ(prompt(h), at_end) << h.screen_text();
        bool following = false;
        for (const std::string& key : c.keys) {
            // While leaf follows it reads no key until one is there.
            if (following)
                h.send(key);
            else
                h.press({key});
            following = key == "F";
            if (following) h.wait_for_follow("--Leaf--(following)");
        }
        h.wait_for_key_read();
        const int row = prompt_row(h);
        if (!c.top.empty()) {
            EXPECT_EQ(h.row(row - page), c.top) << h.screen_text();
        }
        EXPECT_EQ(prompt(h), c.prompt) << h.screen_text();
        EXPECT_EQ(h.row(c.prompt.empty() ? row : row - 1), c.bottom) << h.screen_text();
        h.press({"q"});
        EXPECT_EQ(h.wait_for_exit(), ExitStatus::code(0));
    }
}

TEST(End, TheEndOfTheLastInputOnly) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        bool piped;
        std::vector<std::string> keys;  // typed one at a time from the start
        std::string prompt;             // then
        std::string bottom;             // the row above it
    };
    const Case cases[] = {
        {"a file shorter than a screenful waits at once", {"-e", "short.txt"}, false, {},
         at_end, "s3"},
        {"piped input", {"-e"}, true, {" "}, "--Leaf--(END)", "piped 30"},
        {"the next-file prompt comes before the last file", {"-e", "short.txt", "a.txt"}, false,
         {}, "--Leaf--(Next file: a.txt)", "s3"},
        {"then the last file's end", {"-e", "short.txt", "a.txt"}, false, {" ", " "}, at_end,
         line(total)},
        {":p from the end works as before it", {"-e", "short.txt", "a.txt"}, false,
         {" ", keys::end, ":p"}, "--Leaf--(Next file: a.txt)", ""},
        {"2:p from the end goes back a file", {"-e", "short.txt", "a.txt"}, false,
         {" ", keys::end, "2:p"}, "--Leaf--(Next file: short.txt)", ""},
        {"a skip past the end stops there", {"-e", "a.txt"}, false, {"90s"}, at_end, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.write_file("a.txt", numbered(1, total));
        h.write_file("short.txt", "s1\ns2\ns3\n");
        Launch launch(c.args);
        if (c.piped) launch.with_stdin(numbered("piped", 1, total));
        h.start(launch);
        h.press(c.keys);
        h.wait_for_key_read();
        EXPECT_EQ(prompt(h), c.prompt) << h.screen_text();
        EXPECT_EQ(h.row(prompt_row(h) - 1), c.bottom) << h.screen_text();
        h.press({"q"});
        EXPECT_EQ(h.wait_for_exit(), ExitStatus::code(0));
    }
}

TEST(End, ColonNAtTheEndEndsLeaf) {
    Harness h;
    h.write_file("a.txt", numbered(1, total));
    h.start({"-e", "a.txt"});
    h.press({keys::end, ":n"});
    EXPECT_EQ(h.wait_for_exit(), ExitStatus::code(0));
    EXPECT_EQ(h.modes(), h.initial_modes());
}

// The help is paged at a prompt of its own; leaving it comes back to the
// end, still waiting.
TEST(End, TheHelpReturnsToTheEnd) {
    Harness h;
    h.write_file("a.txt", numbered(1, total));
    h.start(Launch{"-e", "a.txt"}.with_env("LIBPATH", std::string(source_dir) + "/"));
    h.press({keys::end, "h"});
    h.wait_for_key_read();
    EXPECT_NE(prompt(h), at_end) << h.screen_text();
    h.press({"q"});
    h.wait_for_key_read();
    EXPECT_EQ(prompt(h), at_end) << h.screen_text();
    h.press({" "});
    EXPECT_EQ(h.wait_for_exit(), ExitStatus::code(0));
}

TEST(End, WhatIsWrittenToTheFileMeanwhileIsShownOn) {
    Harness h;
    h.write_file("log.txt", "s1\ns2\n");
    h.start({"-e", "log.txt"});
    h.wait_for_key_read();
    ASSERT_EQ(prompt(h), at_end) << h.screen_text();
    {
        std::ofstream out(h.path("log.txt"), std::ios::binary | std::ios::app);
        out << "s3\n";
    }
    h.press({" "});
    h.wait_for_key_read();
    EXPECT_EQ(h.row(prompt_row(h) - 1), "s3") << h.screen_text();
    EXPECT_EQ(prompt(h), at_end) << h.screen_text();
    h.press({" "});
    EXPECT_EQ(h.wait_for_exit(), ExitStatus::code(0));
}

}  // namespace
}  // namespace leaf::e2e
