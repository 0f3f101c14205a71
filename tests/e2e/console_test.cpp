// The console end to end: only what the user types becomes a command. The
// terminal's replies and string sequences, whole, split over several writes
// and among real keys, and before the first key read; a title that would run
// a command; pastes too long for the line; the echo and the bell with fd 2
// elsewhere; Ctrl-C without a controlling terminal.
#include "harness.h"
#include "pager_bytes.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace leaf::e2e {
namespace {

// What a terminal may send that nobody typed. Each payload holds keys that
// would act if they were read as keys.
struct Reply {
    const char* name;
    std::string bytes;
};

const std::vector<Reply>& replies() {
    static const std::vector<Reply> all = {
        {"cursor position report (CSI)", "\x1b[4;2R"},
        {"device attributes (CSI)", "\x1b[?64;1;2;6;22c"},
        {"cursor keys mode report (SS3 form)", "\x1bO5P"},
        {"version reply (DCS)", "\x1bP>|tmux 3.3a\x1b\\"},
        {"title report (OSC)", "\x1b]lleaf 3 . q\x1b\\"},
        {"colour report ended by BEL (OSC)", "\x1b]11;rgb:0000/0000/0000\a"},
        {"APC", "\x1b_Gi=31; q\x1b\\"},
        {"PM", "\x1b^ . q\x1b\\"},
        {"SOS", "\x1bX . q\x1b\\"},
        {"a title longer than the terminal's input queue (OSC)",
         "\x1b]l" + std::string(10000, ' ') + "q\x1b\\"},
    };
    return all;
}

// The reply in pieces: ESC with the two bytes after it, then the rest cut in
// two, and its last byte alone (for a string, the backslash of ESC \).
std::vector<std::string> pieces_of(const std::string& reply) {
    std::vector<std::string> pieces;
    size_t last = reply.size() - 1;
    size_t middle = (3 + last) / 2;
    for (auto [from, to] : {std::pair<size_t, size_t>{0, 3}, {3, middle}, {middle, last},
                            {last, reply.size()}})
        if (to > from) pieces.push_back(reply.substr(from, to - from));
    return pieces;
}

// Bytes sent at once, then a wait: until leaf waits for its next key, or for
// the rest of the one it has begun.
struct Step {
    std::string bytes;
    bool key_begun = false;
};

struct Seen {
    std::string screen;
    int bells = 0;
};

// leaf on 200 numbered lines; the steps from its first prompt on.
Seen run(const std::vector<Step>& steps) {
    Harness h;
    h.write_file("rows.txt", numbered(1, 200));
    h.start({"rows.txt"});
    h.wait_for_key_read();
    for (const Step& step : steps) {
        h.send(step.bytes);
        if (step.key_begun)
            h.wait_for_key_poll();
        else
            h.wait_for_key_read();
    }
    Seen seen{h.screen_text(), h.bells()};
    h.send("q");
    EXPECT_EQ(h.wait_for_exit(), ExitStatus::code(0));
    EXPECT_EQ(h.modes(), h.initial_modes());
    return seen;
}

// Each reply, however it arrives, is one key that is no command: one bell,
// and the screen is what the real keys alone make of it.
TEST(ConsoleReplies, EachIsOneKeyThatDoesNothing) {
    const Seen untouched = run({});
    const Seen real_keys = run({{" ="}});
    for (const Reply& reply : replies()) {
        SCOPED_TRACE(reply.name);
        const std::vector<std::string> pieces = pieces_of(reply.bytes);

        Seen whole = run({{reply.bytes}});
        EXPECT_EQ(whole.screen, untouched.screen) << "in one write";
        EXPECT_EQ(whole.bells, untouched.bells + 1) << "in one write";

        std::vector<Step> split;
        for (size_t i = 0; i < pieces.size(); ++i) split.push_back({pieces[i], i + 1 < pieces.size()});
        Seen apart = run(split);
        EXPECT_EQ(apart.screen, untouched.screen) << "split over writes";
        EXPECT_EQ(apart.bells, untouched.bells + 1) << "split over writes";

        Seen among = run({{" " + reply.bytes + "="}});
        EXPECT_EQ(among.screen, real_keys.screen) << "between real keys";
        EXPECT_EQ(among.bells, real_keys.bells + 1) << "between real keys";

        std::vector<Step> split_among = split;
        split_among.front().bytes = " " + split_among.front().bytes;
        split_among.back().bytes += "=";
        Seen apart_among = run(split_among);
        EXPECT_EQ(apart_among.screen, real_keys.screen) << "split, between real keys";
        EXPECT_EQ(apart_among.bells, real_keys.bells + 1) << "split, between real keys";
    }
}

// A title chosen by a file comes back in the title report. Typed as keys it
// would open the command line and run touch (a backslash before the
// terminator ends the command line as Return does).
TEST(ConsoleReplies, TitleReportRunsNothing) {
    const std::string payloads[] = {
        "\x1b]l!touch pwned\x1b\\",
        "\x1b]l!touch pwned\\\x1b\\",
        "\x1b]l!touch pwned\\\a",
    };
    struct Place {
        const char* name;
        std::string keys;  // typed before the reply
        std::string leave; // typed after it, before q
    };
    const Place places[] = {
        {"at the prompt", "", ""},
        {"in a pattern", "/", keys::backspace},
        {"in a shell command", "!", keys::backspace},
        {"after a backslash in a pattern", "/\\", keys::backspace + keys::backspace},
    };
    for (const std::string& payload : payloads) {
        for (const Place& place : places) {
            SCOPED_TRACE(std::string(place.name) + ": " + escape_bytes(payload));
            Harness h;
            h.write_file("rows.txt", numbered(1, 200));
            h.start(Launch{"rows.txt"}.with_env("COMSPEC", "/bin/sh"));
            h.wait_for_key_read();
            if (!place.keys.empty()) h.press({place.keys});
            h.wait_for_key_read();
            const std::string before = h.screen_text();
            h.send(payload);
            h.wait_for_key_read();
            EXPECT_EQ(h.screen_text(), before);
            EXPECT_EQ(h.bells(), 1);
            if (!place.leave.empty()) h.press({place.leave});
            h.press({"q"});
            EXPECT_EQ(h.wait_for_exit(), ExitStatus::code(0));
            EXPECT_FALSE(std::filesystem::exists(h.path("pwned")));
            EXPECT_EQ(h.modes(), h.initial_modes());
        }
    }
}

// A paste into the pattern that the line cannot hold, or that erases the line
// and goes on, must not go on as commands.
TEST(ConsolePastes, PastePastTheLineRunsNothing) {
    const std::string too_long(78, 'x');
    struct Case {
        const char* name;
        std::string paste;
        std::string later;    // typed once leaf has taken the paste
        const char* message;  // standing on the bottom line after the paste
    };
    const Case cases[] = {
        {"too long, then a command and Return", too_long + "!touch pwned\r", "", "Line too long"},
        {"too long, then a command; Return typed later", too_long + "!touch pwned", keys::enter,
         "Line too long"},
        {"too long, then keys and sequences", too_long + "\x1b[A!touch pwned\x1b[4;2R\r", "",
         "Line too long"},
        {"erased and abandoned, then a command", "x\b\b!touch pwned\r", "", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.write_file("rows.txt", numbered(1, 200));
        h.start(Launch{"rows.txt"}.with_env("COMSPEC", "/bin/sh"));
        h.press({"/", c.paste});
        h.wait_for_key_read();
        const std::string bottom = h.standout_text(h.cursor().row);
        if (c.message)
            EXPECT_EQ(bottom, c.message);
        else
            EXPECT_EQ(bottom.rfind("--Leaf--(", 0), 0u) << "the prompt again: " << bottom;
        if (!c.later.empty()) h.press({c.later});
        h.press({"q"});
        EXPECT_EQ(h.wait_for_exit(), ExitStatus::code(0));
        EXPECT_FALSE(std::filesystem::exists(h.path("pwned")));
        EXPECT_EQ(h.modes(), h.initial_modes());
    }
}

// The bottom line in use: the cursor stands on it.
std::string prompt_line(const Harness& h) { return h.row(h.cursor().row); }

// With fd 2 elsewhere, what the user types is still echoed on the terminal,
// the bell rings there and the line ends of the line editor are its own.
// Error messages about files stay on fd 2.
TEST(ConsoleOutput, EchoAndBellReachTheTerminalWhateverFd2Is) {
    struct Case {
        const char* name;
        std::function<void(Launch&)> redirect;
        std::string errors;  // what err.txt holds at the end
    };
    const Case cases[] = {
        {"fd 2 to a file", [](Launch& l) { l.with_stderr_file("err.txt"); },
         "missing.txt: No such file or directory\n"},
        {"fd 2 closed", [](Launch& l) { l.with_stderr_closed(); }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.write_file("rows.txt", numbered(1, 200));
        h.write_file("err.txt", "");
        Launch launch{"rows.txt", "missing.txt"};
        launch.with_env("COMSPEC", "/bin/sh");
        c.redirect(launch);
        h.start(launch);
        h.press({"/", "abc", keys::up});
        h.wait_for_key_read();
        EXPECT_EQ(prompt_line(h), "/abc");
        EXPECT_EQ(h.bells(), 1);
        h.press({keys::backspace, keys::enter});
        h.wait_for_key_read();
        EXPECT_EQ(h.standout_text(h.cursor().row), "Pattern not found");
        // The command's output starts on the row below the command line.
        h.press({"!", "echo hi", keys::enter});
        h.wait_for_key_read();
        const int prompt = h.cursor().row;
        ASSERT_GE(prompt, 3);
        EXPECT_EQ(h.row(prompt - 3), "!echo hi");
        EXPECT_EQ(h.row(prompt - 2), "hi");
        h.press({":n"});
        EXPECT_EQ(h.wait_for_exit(), ExitStatus::code(1)) << "missing.txt could not be paged";
        EXPECT_EQ(h.read_file("err.txt"), c.errors);
        EXPECT_EQ(h.modes(), h.initial_modes());
    }
}

// The quit's line feed, when no prompt stands (a search at start-up that
// finds nothing in piped input that could not be kept), is the terminal's
// too.
TEST(ConsoleOutput, QuitLineFeedReachesTheTerminal) {
    Harness h;
    h.write_file("err.txt", "");
    h.start(Launch{"+/nowhere"}
                .with_stdin(numbered(1, 5))
                .with_stderr_file("err.txt")
                .with_env("TMPDIR", "/nonexistent/leaf"));
    EXPECT_EQ(h.wait_for_exit(), ExitStatus::code(0));
    EXPECT_EQ(h.written(), "\nPattern not found\n\n");
    EXPECT_EQ(h.read_file("err.txt"), "");
}

// Without a controlling terminal (setsid leaf FILE </dev/null) the console is
// fd 2's terminal, and no signal comes from it: Ctrl-C arrives as a byte,
// and it is the break key all the same.
TEST(ConsoleBreak, CtrlCAsAByteQuits) {
    struct Place {
        const char* name;
        std::string keys;  // typed before Ctrl-C
    };
    const Place places[] = {
        {"at the prompt", ""},
        {"in a count", "12"},
        {"in a pattern", "/ab"},
        {"after a backslash in a pattern", "/\\"},
    };
    for (const Place& place : places) {
        SCOPED_TRACE(place.name);
        Harness h;
        h.write_file("rows.txt", numbered(1, 200));
        h.start(Launch{"rows.txt"}.with_stdin_file("/dev/null").without_controlling_terminal());
        h.wait_for_key_read();
        // The empty standard input is no input: the file is the first.
        EXPECT_EQ(h.screen_text(), numbered(1, 23) + "--Leaf--(10%)\n");
        if (!place.keys.empty()) h.press({place.keys});
        h.press({keys::ctrl_c});
        EXPECT_EQ(h.wait_for_exit(), ExitStatus::code(0));
        EXPECT_EQ(h.bells(), 0);
        EXPECT_EQ(h.screen_text(), numbered(1, 23)) << "the prompt line is erased";
        EXPECT_EQ(h.modes(), h.initial_modes());
    }
}

// The program sleeps in read(2) on a pipe: here, its piped input, which has
// no more to give for now.
bool reading_a_pipe(pid_t pid) {
    const std::string proc = "/proc/" + std::to_string(pid);
    std::ifstream syscall_file(proc + "/syscall");
    long number = -1;
    unsigned long fd = 0;
    if (!(syscall_file >> number >> std::hex >> fd) || number != SYS_read) return false;
    std::error_code error;
    auto target = std::filesystem::read_symlink(proc + "/fd/" + std::to_string(fd), error);
    return !error && target.string().starts_with("pipe:");
}

// A reply that comes before the first key read (to something the first
// screenful showed, while the rest of it is still on its way) is not echoed,
// and it is one key like any other.
TEST(ConsoleReplies, BeforeTheFirstKeyReadNothingIsEchoed) {
    Harness h;
    h.start(Launch{}.with_stdin(numbered(1, 5), true));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!reading_a_pipe(h.pid())) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "leaf never waited for its input";
        ::usleep(1000);
    }
    h.send("\x1b[4;2R");
    h.feed_stdin(numbered(6, 40));
    h.close_stdin();
    h.wait_for_key_read();
    EXPECT_EQ(h.screen_text(), numbered(1, 23) + "--Leaf--\n");
    EXPECT_EQ(h.bells(), 1);
    h.press({"q"});
    EXPECT_EQ(h.wait_for_exit(), ExitStatus::code(0));
    EXPECT_EQ(h.modes(), h.initial_modes());
}

}  // namespace
}  // namespace leaf::e2e
