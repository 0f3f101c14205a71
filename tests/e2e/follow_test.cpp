// Following a growing input end to end: F on a file the test appends to and
// on a pipe that stays open, +F, a line still being written, a file that
// shrinks, a resize, and the keys that stop following (Ctrl-C among them)
// with leaf still running.
#include "harness.h"
#include "pager_bytes.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <string>
#include <vector>

namespace leaf::e2e {
namespace {

constexpr int page = 23;
const std::string following = "--Leaf--(following)";

std::string line(int n) { return "line " + std::to_string(n); }

void append(const Harness& h, const std::string& name, const std::string& bytes) {
    std::ofstream out(h.path(name), std::ios::binary | std::ios::app);
    out << bytes;
    out.close();
    ASSERT_TRUE(out) << "cannot append to " << name;
}

// The row the prompt stands on: the last that is not blank.
int prompt_row(const Harness& h) {
    int row = h.rows() - 1;
    while (row > 0 && h.row(row).empty()) --row;
    return row;
}

// The screen holds, above the prompt, the numbered lines first to last, the
// last right above it, and the prompt says following.
void expect_following(const Harness& h, int first, int last) {
    const int prompt = prompt_row(h);
    EXPECT_EQ(h.standout_text(prompt), following) << h.screen_text();
    for (int n = last, row = prompt - 1; n >= first && row >= 0; --n, --row)
        EXPECT_EQ(h.row(row), line(n)) << h.screen_text();
}

// The ways into following, on a file and on a pipe: each shows the last
// screenful of what is there, then each whole line written after it, holds
// back a line until its line feed comes, and a key ends it without ending
// leaf.
TEST(Follow, ShowsWhatIsWrittenToAFileOrAPipe) {
    struct Case {
        const char* name;
        bool piped;
        bool at_start;  // +F rather than F at the first prompt
        bool nonblocking = false;  // the pipe is handed over non-blocking
    };
    const Case cases[] = {
        {"F on a file", false, false},
        {"F on a pipe that stays open", true, false},
        {"F on a pipe handed over non-blocking", true, false, true},
        {"+F on a file", false, true},
        {"+F on a pipe", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.write_file("log.txt", numbered(1, 40));
        Launch launch = c.piped ? Launch{} : Launch{"log.txt"};
        if (c.at_start) launch.args.insert(launch.args.begin(), "+F");
        if (c.piped) launch.with_stdin(numbered(1, 40), true);
        if (c.nonblocking) launch.with_stdin_nonblocking();
        h.start(launch);
        auto more = [&](const std::string& bytes) {
            if (c.piped)
                h.feed_stdin(bytes);
            else
                append(h, "log.txt", bytes);
        };
        if (!c.at_start) {
            h.wait_for_key_read();
            ASSERT_EQ(h.row(0), line(1)) << h.screen_text();
            h.press({"F"});
        }
        h.wait_for_follow(following);
        // The last screenful on a cleared screen: lines 18 to 40.
        EXPECT_EQ(h.row(0), line(18)) << h.screen_text();
        expect_following(h, 18, 40);
        EXPECT_EQ(prompt_row(h), page);

        more(numbered(41, 42));
        h.wait_for_follow(line(42));
        expect_following(h, 19, 42);
        EXPECT_EQ(prompt_row(h), h.rows() - 1);

        // A line being written shows once its line feed has come.
        more(line(43) + "\nline 4");
        h.wait_for_follow(line(43));
        expect_following(h, 21, 43);
        more("4\n");
        h.wait_for_follow(line(44));
        expect_following(h, 22, 44);

        // q stops following and is taken: leaf goes on at its prompt.
        h.send("q");
        h.wait_for_key_read();
        EXPECT_EQ(h.standout_text(h.rows() - 1), c.piped ? "--Leaf--" : "--Leaf--(100%)")
            << h.screen_text();
        EXPECT_TRUE(h.modes().pager_modes()) << h.modes();
        h.press({"="});
        h.wait_for_key_read();
        EXPECT_EQ(h.row(h.rows() - 1), "44");
        // Back from the end, as from any screenful.
        h.press({keys::up});
        h.wait_for_key_read();
        EXPECT_EQ(h.row(0), line(21)) << h.screen_text();
        h.press({"q"});
        EXPECT_EQ(h.wait_for_exit(), ExitStatus::code(0));
        EXPECT_EQ(h.modes(), h.initial_modes());
    }
}

TEST(Follow, TheBreakKeyStopsFollowingAndLeafGoesOn) {
    for (bool piped : {false, true}) {
        SCOPED_TRACE(piped ? "piped" : "file");
        Harness h;
        h.write_file("log.txt", numbered(1, 40));
        Launch launch = piped ? Launch{} : Launch{"log.txt"};
        if (piped) launch.with_stdin(numbered(1, 40), true);
        h.start(launch);
        h.press({"F"});
        h.wait_for_follow(following);
        h.send(keys::ctrl_c);
        h.wait_for_key_read();
        EXPECT_EQ(h.standout_text(page), piped ? "--Leaf--" : "--Leaf--(100%)") << h.screen_text();
        EXPECT_EQ(h.row(page - 1), line(40));
        // Following again, and the break key at the prompt quits as ever.
        h.press({"F"});
        h.wait_for_follow(following);
        h.send(keys::ctrl_c);
        h.wait_for_key_read();
        h.mark();
        h.send(keys::ctrl_c);
        EXPECT_EQ(h.wait_for_exit(), ExitStatus::code(0));
        EXPECT_EQ(h.written_since_mark(), "\r" + erase_line);
        EXPECT_EQ(h.modes(), h.initial_modes());
    }
}

TEST(Follow, AFileThatShrinksIsReadAgainFromItsStart) {
    Harness h;
    h.write_file("log.txt", numbered(1, 40));
    h.start({"log.txt"});
    h.press({"F"});
    h.wait_for_follow(following);
    h.write_file("log.txt", numbered("fresh", 1, 2));
    h.wait_for_follow("fresh 2");
    const int prompt = prompt_row(h);
    EXPECT_EQ(h.standout_text(prompt), following) << h.screen_text();
    EXPECT_EQ(h.row(prompt - 1), "fresh 2") << h.screen_text();
    EXPECT_EQ(h.row(prompt - 2), "fresh 1") << h.screen_text();
    EXPECT_EQ(h.row(prompt - 3), "");
    EXPECT_EQ(h.row(prompt - 4), "...the file shrank: read again from its start") << h.screen_text();
    // It goes on growing from there.
    append(h, "log.txt", numbered("fresh", 3, 30));
    h.wait_for_follow("fresh 30");
    h.send(" ");
    h.wait_for_key_read();
    h.press({"="});
    h.wait_for_key_read();
    EXPECT_EQ(h.row(h.rows() - 1), "30");
    // Its text starts at its new first line.
    h.press({keys::home});
    h.wait_for_key_read();
    EXPECT_EQ(h.row(0), "fresh 1") << h.screen_text();
    EXPECT_EQ(h.row(page - 1), "fresh 23") << h.screen_text();
    h.press({"q"});
    EXPECT_EQ(h.wait_for_exit(), ExitStatus::code(0));
}

TEST(Follow, AResizeDrawsTheEndAgainAtTheNewSize) {
    Harness h;
    h.write_file("log.txt", numbered(1, 40));
    h.start({"log.txt"});
    h.press({"F"});
    h.wait_for_follow(following);
    h.resize(20, 60);
    h.wait_for_follow(following);
    // Pages follow the rows: 18 lines, 23 to 40, the prompt under them.
    EXPECT_EQ(h.row(0), line(23)) << h.screen_text();
    expect_following(h, 23, 40);
    EXPECT_EQ(prompt_row(h), 18);
    append(h, "log.txt", numbered(41, 41));
    h.wait_for_follow(line(41));
    expect_following(h, 23, 41);
    EXPECT_EQ(prompt_row(h), 19);
    h.send(keys::down);  // an escape sequence is one key
    h.wait_for_key_read();
    EXPECT_EQ(h.standout_text(prompt_row(h)), "--Leaf--(100%)") << h.screen_text();
    EXPECT_EQ(h.bells(), 0);
    h.press({"q"});
    EXPECT_EQ(h.wait_for_exit(), ExitStatus::code(0));
}

TEST(Follow, APipeThatEndsShowsItsLastLineWhole) {
    Harness h;
    h.start(Launch{}.with_stdin(numbered(1, 40), true));
    h.press({"F"});
    h.wait_for_follow(following);
    h.feed_stdin("no line feed");
    h.close_stdin();
    h.wait_for_follow("no line feed");
    EXPECT_EQ(h.row(prompt_row(h) - 1), "no line feed") << h.screen_text();
    EXPECT_EQ(h.row(prompt_row(h) - 2), line(40));
    h.send("x");
    h.wait_for_key_read();
    // Nothing is left: the next screenful leaves the input, which ends leaf.
    h.press({" "});
    EXPECT_EQ(h.wait_for_exit(), ExitStatus::code(0));
    EXPECT_EQ(h.modes(), h.initial_modes());
}

TEST(Follow, WhereItCannotBeItRings) {
    // Piped input that could not be kept cannot be read again where a line
    // still being written was looked at; and before the next file nothing of
    // it has been shown.
    struct Case {
        const char* name;
        std::vector<std::string> args;
        bool piped;
        std::string prompt;
    };
    const Case cases[] = {
        {"piped input not kept", {}, true, "--Leaf--"},
        {"the next-file prompt", {"short.txt", "log.txt"}, false, "--Leaf--(Next file: log.txt)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.write_file("log.txt", numbered(1, 40));
        h.write_file("short.txt", "s1\n");
        Launch launch(c.args);
        if (c.piped) launch.with_stdin(numbered(1, 100)).with_env("TMPDIR", "/nonexistent/leaf");
        h.start(launch);
        h.wait_for_key_read();
        if (c.piped) h.press({" "});  // past the message that tells it
        h.wait_for_key_read();
        const std::string before = h.screen_text();
        h.press({"F"});
        h.wait_for_key_read();
        EXPECT_EQ(h.bells(), 1);
        EXPECT_EQ(h.screen_text(), before);
        EXPECT_EQ(h.standout_text(prompt_row(h)), c.prompt) << h.screen_text();
        h.press({"q"});
        EXPECT_EQ(h.wait_for_exit(), ExitStatus::code(0));
    }
}

// After following a pipe that stays open, going back reads nothing past the
// end of the last line, even where it ends in a character of several bytes:
// leaf answers at once, it does not wait for more of the pipe.
TEST(Follow, GoingBackAfterFollowingAnOpenPipeWaitsForNothing) {
    Harness h;
    h.start(Launch{}.with_stdin(numbered(1, 40) + "last \xc3\xa9\n", true));
    h.press({"F"});
    h.wait_for_follow(following);
    h.send("x");
    h.wait_for_key_read();
    h.press({"b"});
    h.wait_for_key_read();
    EXPECT_EQ(h.row(0), line(1));
    EXPECT_EQ(h.standout_text(page), "--Leaf--");
    h.press({"q"});
    EXPECT_EQ(h.wait_for_exit(), ExitStatus::code(0));
}

}  // namespace
}  // namespace leaf::e2e
