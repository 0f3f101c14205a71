// The break key, termination and job control end to end: each way out, and
// each stop, leaves the terminal's modes as they were before leaf started.
#include "harness.h"
#include "pager_bytes.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

namespace leaf::e2e {
namespace {

struct PromptCase {
    const char* name;
    std::vector<std::string> args;
    bool piped;
    std::vector<std::string> keys;  // typed before the signal
};

// The prompts a signal can meet: a file's, piped input's, the next file's,
// the long one, the line number in place of a prompt, a count being typed.
const PromptCase prompts[] = {
    {"a file's prompt", {"a.txt"}, false, {}},
    {"the piped prompt", {}, true, {}},
    {"the next-file prompt", {"short.txt", "a.txt"}, false, {}},
    {"the long prompt", {"-d", "a.txt"}, false, {}},
    {"the line number", {"a.txt"}, false, {"="}},
    {"a count being typed", {"a.txt"}, false, {"12"}},
};

Launch launch_for(Harness& h, const PromptCase& c) {
    h.write_file("a.txt", numbered("line", 1, 100));
    h.write_file("short.txt", "s1\n");
    Launch launch(c.args);
    if (c.piped) launch.with_stdin(numbered("piped", 1, 100));
    return launch;
}

TEST(Signals, BreakKeyAtThePromptErasesItAndQuits) {
    for (const PromptCase& c : prompts) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.start(launch_for(h, c));
        h.press(c.keys);
        h.wait_for_key_read();
        int prompt_row = h.cursor().row;
        ASSERT_NE(h.row(prompt_row), "");
        h.mark();
        h.send(keys::ctrl_c);
        EXPECT_EQ(h.wait_for_exit(), ExitStatus::code(0));
        EXPECT_EQ(h.written_since_mark(), "\r" + erase_line);
        EXPECT_EQ(h.row(prompt_row), "");
        EXPECT_EQ(h.modes(), h.initial_modes());
    }
}

TEST(Signals, TerminationAtThePromptErasesItAndRestoresTheModes) {
    struct Case {
        const char* name;
        int signal;        // sent to leaf
        std::string keys;  // or typed
        int ends_by;
    };
    const Case cases[] = {
        {"SIGTERM", SIGTERM, "", SIGTERM},
        {"SIGHUP", SIGHUP, "", SIGHUP},
        {"SIGQUIT", SIGQUIT, "", SIGQUIT},
        {"Ctrl-\\ typed", 0, "\x1c", SIGQUIT},
    };
    for (const Case& c : cases) {
        for (const PromptCase& p : {prompts[0], prompts[1]}) {
            SCOPED_TRACE(testing::Message() << c.name << " at " << p.name);
            Harness h;
            h.start(launch_for(h, p));
            h.wait_for_key_read();
            ASSERT_TRUE(h.modes().pager_modes()) << h.modes();
            int prompt_row = h.cursor().row;
            ASSERT_NE(h.row(prompt_row), "");
            h.mark();
            if (c.signal)
                h.send_signal(c.signal);
            else
                h.send(c.keys);
            EXPECT_EQ(h.wait_for_exit(), ExitStatus::killed_by(c.ends_by));
            // The shell's next line starts on a clean row.
            EXPECT_EQ(h.written_since_mark(), "\r" + erase_line);
            EXPECT_EQ(h.row(prompt_row), "");
            EXPECT_EQ(h.cursor(), (Position{prompt_row, 0}));
            EXPECT_EQ(h.modes(), h.initial_modes());
        }
    }
}

TEST(Signals, StopAndContinueComeBackToAWorkingPrompt) {
    struct Case {
        const char* name;
        std::string typed;  // the stop typed at the terminal
        int signal;         // or sent
        bool modes_restored_while_stopped;
    };
    const Case cases[] = {
        {"Ctrl-Z", keys::ctrl_z, 0, true},
        {"SIGTSTP", "", SIGTSTP, true},
        // SIGSTOP cannot be caught: the modes stay, and are set again on SIGCONT.
        {"SIGSTOP", "", SIGSTOP, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.write_file("a.txt", numbered("line", 1, 100));
        h.start({"a.txt"});
        h.wait_for_key_read();
        const std::string prompt = h.written().substr(numbered(1, 23).size());
        h.mark();
        if (c.signal)
            h.send_signal(c.signal);
        else
            h.send(c.typed);
        h.wait_for_stopped();
        if (c.modes_restored_while_stopped) {
            EXPECT_EQ(h.modes(), h.initial_modes());
        }
        h.send_signal(SIGCONT);
        h.wait_for_key_read();
        EXPECT_TRUE(h.modes().pager_modes()) << h.modes();
        // Whatever the shell wrote meanwhile, the screen is drawn again at once.
        EXPECT_EQ(h.written_since_mark(), clear_screen + "\r" + numbered(1, 23) + prompt);
        EXPECT_EQ(h.row(0), "line 1");
        EXPECT_EQ(h.standout_text(23), "--Leaf--(22%)");
        h.mark();

        // The keys work as before, a second stop too.
        h.press({"2 "});
        h.wait_for_key_read();
        EXPECT_EQ(h.written_since_mark(),
                  "\rline 24" + erase_line + "\nline 25\n" + standout_on + "--Leaf--(24%)" +
                      standout_off);
        h.send(keys::ctrl_z);
        h.wait_for_stopped();
        EXPECT_EQ(h.modes(), h.initial_modes());
        h.send_signal(SIGCONT);
        h.press({"q"});
        EXPECT_EQ(h.wait_for_exit(), ExitStatus::code(0));
        EXPECT_EQ(h.modes(), h.initial_modes());
    }
}

// leaf on thirty piped lines, the pipe kept open: after the first screenful
// a space shows the rest, and leaf waits for more. The output is marked
// before the space.
void show_all_piped_input(Harness& h) {
    h.start(Launch{}.with_stdin(numbered("p", 1, 30), true));
    h.wait_for_key_read();
    h.mark();
    h.send(" ");
    h.wait_for_pipe_read();
}

// leaf has shown what the pipe held and waits for more, with no prompt on
// the screen and the terminal in its key modes.
TEST(Signals, WhileWaitingForMorePipedInput) {
    struct Case {
        const char* name;
        int signal;
        std::string keys;
        ExitStatus ends;
        std::string written;  // after the lines still in the output buffer
    };
    const Case cases[] = {
        // No prompt to erase: a line feed; the buffered lines are dropped.
        {"Ctrl-C", 0, keys::ctrl_c, ExitStatus::code(0), "\n"},
        {"SIGTERM", SIGTERM, "", ExitStatus::killed_by(SIGTERM), ""},
        {"SIGHUP", SIGHUP, "", ExitStatus::killed_by(SIGHUP), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        show_all_piped_input(h);
        if (c.signal)
            h.send_signal(c.signal);
        else
            h.send(c.keys);
        EXPECT_EQ(h.wait_for_exit(), c.ends);
        EXPECT_EQ(h.written_since_mark(), c.written);
        EXPECT_EQ(h.modes(), h.initial_modes());
    }
}

// The break key while leaf writes more than the terminal takes at once: the
// write that waits for the terminal gives up, leaf quits as at the prompt,
// and nothing it had not yet written follows.
TEST(Signals, BreakKeyWhileOutputIsWritten) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::vector<std::string> keys;  // at the first prompt; the last one writes
    };
    const Case cases[] = {
        {"a screenful of 3000 lines", {"a.txt"}, {"3000 "}},
        {"3000 lines of a long help text", {"a.txt"}, {"h", "3000 "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.write_file("a.txt", numbered("line", 1, 5000));
        h.write_file("leaf.hlp", numbered("help", 1, 5000));
        h.start(Launch(c.args).with_env("LIBPATH", h.dir() + "/"));
        h.wait_for_key_read();
        ASSERT_EQ(h.standout_text(23), "--Leaf--(0%)");
        h.press(std::vector<std::string>(c.keys.begin(), c.keys.end() - 1));
        h.wait_for_key_read();
        h.send(c.keys.back());
        h.wait_for_blocked_write();
        h.send_signal(SIGINT);
        EXPECT_EQ(h.wait_for_exit(), ExitStatus::code(0));
        EXPECT_EQ(h.modes(), h.initial_modes());
        // No prompt is left, nor any row in reverse video: the shell's next
        // line starts on a clean row.
        for (int row = 0; row < screen_rows; ++row) EXPECT_EQ(h.standout_text(row), "") << row;
        EXPECT_EQ(h.cursor().col, 0);
        EXPECT_EQ(h.row(h.cursor().row), "");
    }
}

TEST(Signals, StoppedWhileWaitingForPipedInput) {
    Harness h;
    show_all_piped_input(h);
    h.send(keys::ctrl_z);
    h.wait_for_stopped();
    EXPECT_EQ(h.modes(), h.initial_modes());
    h.send_signal(SIGCONT);
    h.wait_for_pipe_read();
    EXPECT_TRUE(h.modes().pager_modes()) << h.modes();
    h.feed_stdin("p 31\n");
    h.close_stdin();
    EXPECT_EQ(h.wait_for_exit(), ExitStatus::code(0));
    EXPECT_EQ(h.written_since_mark(), "\rp 24" + erase_line + "\n" + numbered("p", 25, 31));
    EXPECT_EQ(h.modes(), h.initial_modes());
}

}  // namespace
}  // namespace leaf::e2e
