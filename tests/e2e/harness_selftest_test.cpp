// The harness proven on small programs of known behaviour: shell scripts, and
// this test binary itself as a key reader that waits for the rest of an
// escape sequence as the pager does.
#include "harness.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace leaf::e2e {
namespace {

constexpr const char* key_reader_variable = "HARNESS_SELFTEST_KEY_READER";

void say(std::string_view text) {
    ssize_t ignored = ::write(1, text.data(), text.size());
    (void)ignored;
}

// Reads keys in non-canonical mode and names each on a line of its own. After
// an ESC it polls 100 ms for more bytes, to tell a lone ESC from a sequence.
[[noreturn]] void run_key_reader() {
    termios original{};
    ::tcgetattr(0, &original);
    termios raw = original;
    raw.c_lflag &= ~(ICANON | ECHO);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    ::tcsetattr(0, TCSAFLUSH, &raw);
    say("ready\n");
    for (char c; ::read(0, &c, 1) == 1 && c != 'q';) {
        if (c != '\x1b') {
            say(std::string("key ") + c + "\n");
            continue;
        }
        pollfd more{0, POLLIN, 0};
        if (::poll(&more, 1, 100) != 1) {
            say("lone ESC\n");
            continue;
        }
        char rest[16];
        ssize_t n = ::read(0, rest, sizeof rest);
        say("sequence " + std::string(rest, n > 0 ? static_cast<std::size_t>(n) : 0) + "\n");
    }
    ::tcsetattr(0, TCSAFLUSH, &original);
    ::_exit(0);
}

// Started by the harness with the variable set, the test binary is the key
// reader and never gets to the tests.
const bool key_reader_started = [] {
    if (std::getenv(key_reader_variable)) run_key_reader();
    return false;
}();

std::string self_path() {
    char path[PATH_MAX];
    ssize_t length = ::readlink("/proc/self/exe", path, sizeof path);
    return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string();
}

Launch shell(std::string script) { return Launch{"-c", std::move(script)}.with_program("/bin/sh"); }

TEST(HarnessScreen, KeyReadScreenBytesAndModes) {
    Harness h;
    h.start(shell("saved=$(stty -g); stty -icanon -echo;"
                  " printf '\\033[7mhi\\033[0m there\\nsecond\\n';"
                  " read line; printf 'got %s\\n' \"$line\"; stty \"$saved\"; exit 3"));
    h.wait_for_key_read();
    EXPECT_EQ(h.row(0), "hi there");
    EXPECT_EQ(h.row(1), "second");
    EXPECT_EQ(h.screen_text(), "hi there\nsecond\n");
    EXPECT_EQ(h.used_rows(), (std::vector<std::string>{"hi there", "second"}));
    EXPECT_TRUE(h.standout(0, 0));
    EXPECT_TRUE(h.standout(0, 1));
    EXPECT_FALSE(h.standout(0, 2));
    EXPECT_EQ(h.standout_text(0), "hi");
    EXPECT_EQ(h.cursor(), (Position{2, 0}));
    EXPECT_EQ(h.output(), "\x1b[7mhi\x1b[0m there\r\nsecond\r\n");
    EXPECT_EQ(h.written(), "\x1b[7mhi\x1b[0m there\nsecond\n");
    EXPECT_TRUE(h.initial_modes().canonical() && h.initial_modes().echo()) << h.initial_modes();
    EXPECT_TRUE(h.modes().pager_modes()) << h.modes();

    // The shell takes "ab" and waits on for the end of the line.
    h.mark();
    h.send("ab");
    h.wait_for_key_read();
    EXPECT_EQ(h.output_since_mark(), "");
    h.send(keys::enter);
    EXPECT_EQ(h.wait_for_exit(), ExitStatus::code(3));
    EXPECT_EQ(h.written_since_mark(), "got ab\n");
    EXPECT_EQ(h.row(2), "got ab");
    EXPECT_EQ(h.modes(), h.initial_modes());
}

TEST(HarnessScreen, ScrollbackBellAndLastColumn) {
    Harness h;
    h.start(shell("printf '\\a'; seq 1 30; printf '%080d' 0"));
    EXPECT_EQ(h.wait_for_exit(), ExitStatus::code(0));
    EXPECT_EQ(h.bells(), 1);
    EXPECT_EQ(h.scrollback(), (std::vector<std::string>{"1", "2", "3", "4", "5", "6"}));
    EXPECT_EQ(h.row(0), "7");
    EXPECT_EQ(h.row(23), "30");
    EXPECT_EQ(h.row(24), std::string(80, '0'));
    EXPECT_EQ(h.cursor(), (Position{24, 79}));
}

TEST(HarnessScreen, PollForEscapeSequenceIsNotAKeyRead) {
    Harness h;
    h.start(Launch{}.with_program(self_path()).with_env(key_reader_variable, "1"));
    h.wait_for_key_read();
    EXPECT_EQ(h.row(0), "ready");
    // Had the wait returned while the reader polled for the rest of the
    // sequence, its verdict would not be on the screen yet.
    h.send(keys::esc);
    h.wait_for_key_read();
    EXPECT_EQ(h.row(1), "lone ESC");
    h.press({keys::up, "x", "q"});
    EXPECT_EQ(h.wait_for_exit(), ExitStatus::code(0));
    EXPECT_EQ(h.screen_text(), "ready\nlone ESC\nsequence [A\nkey x\n");
    EXPECT_EQ(h.modes(), h.initial_modes());
}

TEST(HarnessScreen, EachKeyIsTakenBeforeTheWaitReturns) {
    // A key still on its way to the program must not pass for a program
    // waiting for the next one: after every wait the key has been answered.
    Harness h;
    h.start(Launch{}.with_program(self_path()).with_env(key_reader_variable, "1"));
    h.wait_for_key_read();
    for (char c : std::string_view("abcdefghijklmnopABCDEFGHIJKLMNOP0123456789")) {
        h.send(std::string(1, c));
        h.wait_for_key_read();
        ASSERT_EQ(h.row(h.cursor().row - 1), std::string("key ") + c);
    }
}

TEST(HarnessStreams, StandardInputAndOutputRedirected) {
    // Every byte value, carriage returns and end-of-file characters among
    // them, and more than a pipe holds at once.
    std::string content;
    for (int i = 0; content.size() < (1 << 20); ++i) content += static_cast<char>(i * 7 % 256);
    content += "\r\n\x1a\n";

    struct Case {
        const char* name;
        bool from_file;
    };
    for (const Case& c : {Case{"pipe", false}, Case{"file", true}}) {
        SCOPED_TRACE(c.name);
        Harness h;
        Launch launch = shell("cat; echo done >&2").with_stdout_file("out.bin");
        if (c.from_file) {
            h.write_file("in.bin", content);
            launch.with_stdin_file("in.bin");
        } else {
            launch.with_stdin(content);
        }
        h.start(launch);
        EXPECT_EQ(h.wait_for_exit(), ExitStatus::code(0));
        EXPECT_TRUE(h.read_file("out.bin") == content);
        EXPECT_EQ(h.output(), "done\r\n");
        EXPECT_EQ(h.written(), "done\n");
    }
}

TEST(HarnessStreams, DirectoryAndEnvironment) {
    Harness h;
    h.start(shell("pwd -P; echo \"$LEAF_E2E_SET|${HOME-unset}|${COMSPEC-none}|$TERM\"")
                .with_env("LEAF_E2E_SET", "yes")
                .without_env("HOME"));
    EXPECT_EQ(h.wait_for_exit(), ExitStatus::code(0));
    EXPECT_EQ(h.screen_text(), h.dir() + "\nyes|unset|none|xterm\n");
}

TEST(HarnessProcess, ExitStatusesAndSignals) {
    struct Case {
        const char* script;
        std::string keys;  // typed once the program reads the terminal
        int signal;        // or sent then
        ExitStatus expected;
    };
    const Case cases[] = {
        {"exit 7", "", 0, ExitStatus::code(7)},
        {"exec cat", "", SIGTERM, ExitStatus::killed_by(SIGTERM)},
        {"exec cat", "", SIGHUP, ExitStatus::killed_by(SIGHUP)},
        {"exec cat", "", SIGQUIT, ExitStatus::killed_by(SIGQUIT)},
        {"exec cat", keys::ctrl_c, 0, ExitStatus::killed_by(SIGINT)},
        {"exec cat", "x" + keys::enter + keys::ctrl_d, 0, ExitStatus::code(0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.script << " / " << c.expected);
        Harness h;
        h.start(shell(c.script));
        if (!c.keys.empty()) h.press({c.keys});
        if (c.signal) {
            h.wait_for_key_read();
            h.send_signal(c.signal);
        }
        EXPECT_EQ(h.wait_for_exit(), c.expected);
    }
}

TEST(HarnessProcess, StopAndContinue) {
    Harness h;
    h.start(shell("exec cat"));
    h.wait_for_key_read();
    h.send_signal(SIGTSTP);
    h.wait_for_stopped();
    h.send_signal(SIGCONT);
    h.press({"hi" + keys::enter, keys::ctrl_d});
    EXPECT_EQ(h.wait_for_exit(), ExitStatus::code(0));
    EXPECT_EQ(h.screen_text(), "hi\nhi\n");  // the terminal's echo, then cat's copy
}

TEST(HarnessProcess, CommandOfTheProgramReadsTheTerminal) {
    Harness h;
    // The command reads /dev/tty while the shell's own input is a pipe.
    h.start(shell("echo start; head -n 1 </dev/tty; echo bye").with_stdin(""));
    pid_t reader = h.wait_for_tty_read();
    EXPECT_NE(reader, h.pid());
    EXPECT_EQ(h.screen_text(), "start\n");
    h.send("joe" + keys::enter);
    EXPECT_EQ(h.wait_for_exit(), ExitStatus::code(0));
    EXPECT_EQ(h.screen_text(), "start\njoe\njoe\nbye\n");
}

TEST(HarnessProcess, ReadOfAFifo) {
    Harness h;
    ASSERT_EQ(::mkfifo(h.path("fifo").c_str(), 0644), 0);
    // Open for reading and writing, the test's end is the writer that lets
    // cat's open go through, and keeps its read waiting.
    int writer = ::open(h.path("fifo").c_str(), O_RDWR);
    ASSERT_GE(writer, 0);
    h.start(shell("echo start; exec cat fifo"));
    h.wait_for_file_read("fifo");
    EXPECT_EQ(h.screen_text(), "start\n");
    // What the FIFO holds still reaches cat after the last writer has gone.
    ASSERT_EQ(::write(writer, "hi\n", 3), 3);
    ::close(writer);
    EXPECT_EQ(h.wait_for_exit(), ExitStatus::code(0));
    EXPECT_EQ(h.screen_text(), "start\nhi\n");
}

TEST(HarnessProcess, ReadOfAPipeIsNotAReadOfTheTerminal) {
    Harness h;
    h.start(shell("exec cat").with_stdin("abc\n", true));
    h.wait_for_pipe_read();
    EXPECT_EQ(h.screen_text(), "abc\n");
    h.close_stdin();
    EXPECT_EQ(h.wait_for_exit(), ExitStatus::code(0));

    Harness on_terminal;
    on_terminal.start(shell("exec cat"));
    on_terminal.wait_for_key_read();
    on_terminal.set_timeout(std::chrono::milliseconds(50));
    std::string message;
    try {
        on_terminal.wait_for_pipe_read();
    } catch (const HarnessError& error) {
        message = error.what();
    }
    EXPECT_NE(message.find("timed out after 50 ms waiting for the program to read a pipe"),
              std::string::npos)
        << message;
}

TEST(HarnessProcess, BytesRead) {
    Harness h;
    h.start(shell("exec cat /dev/zero >/dev/null"));
    h.wait_for_bytes_read(16 << 20);
    EXPECT_GE(h.bytes_read(), 16 << 20);
}

TEST(HarnessProcess, FailuresAreReported) {
    using std::chrono::milliseconds;
    struct Case {
        const char* name;
        Launch launch;
        int stop_signal;  // stops the program at its first key read
        milliseconds timeout;
        const char* message;
    };
    const Case cases[] = {
        {"no such program", Launch{}.with_program("/nonexistent/leaf"), 0, milliseconds(20000),
         "cannot execute /nonexistent/leaf: No such file or directory"},
        {"no such input file", Launch{}.with_program("/bin/true").with_stdin_file("missing"), 0,
         milliseconds(20000), "cannot open the standard input file"},
        {"ends instead of reading", shell("echo bye; exit 5"), 0, milliseconds(20000),
         "the program ended (exit status 5) while waiting for the program to read a key"},
        // The bound ends waits that cannot come true: a program that never
        // reads, and one stopped inside its read.
        {"never reads", shell("exec sleep 1000"), 0, milliseconds(50),
         "timed out after 50 ms waiting for the program to read a key"},
        {"stopped in its read", shell("exec cat"), SIGSTOP, milliseconds(50),
         "timed out after 50 ms waiting for the program to read a key"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        std::string message;
        try {
            h.start(c.launch);
            if (c.stop_signal) {
                h.wait_for_key_read();
                h.send_signal(c.stop_signal);
                h.wait_for_stopped();
            }
            h.set_timeout(c.timeout);
            h.wait_for_key_read();
        } catch (const HarnessError& error) {
            message = error.what();
        }
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
    }
}

TEST(HarnessText, AsWrittenUndoesOnlyTheNewlineTranslation) {
    struct Case {
        std::string_view raw;
        std::string_view written;
    };
    const Case cases[] = {
        {"a\r\nb\r\n", "a\nb\n"},
        {"a\r\r\n", "a\r\n"},      // the program wrote "\r\n"
        {"\rprompt\r", "\rprompt\r"},  // carriage returns of its own stay
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(as_written(c.raw), c.written);
}

}  // namespace
}  // namespace leaf::e2e
