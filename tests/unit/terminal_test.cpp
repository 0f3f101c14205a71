#include "platform/terminal.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pty_child.h"
#include "support.h"

namespace leaf {
namespace {

using test::PtyChild;

// The child is asleep in its read of a key from fd 0: a signal sent then
// arrives while the key is awaited, not just before the wait begins.
bool wait_for_key_read(const PtyChild& child) { return child.wait_for_sleep_in(SYS_read, 0); }

// The switches of the terminal's paste marks, which go with the key modes.
const std::string marks_on = "\x1b[?2004h";
const std::string marks_off = "\x1b[?2004l";

// The child's side of the handshake: the first key read (with nothing typed,
// so it times out) sets the key modes, and the paste marks on; then "RT"
// tells the parent so.
void set_modes_and_report() {
    int first = console_read_byte(0);
    const char ready[] = {'R', first == key_timeout ? 'T' : 'X'};
    ::write(1, ready, sizeof ready);
}

// Writes 'K' and the byte read, as two hex digits ("to" for a timeout, "wc"
// for a window change, "--" for anything else that is not a byte), so that no
// output processing can change what is reported.
void report_key(int key) {
    static constexpr char hex[] = "0123456789abcdef";
    char text[3] = {'K', '-', '-'};
    if (key >= 0 && key <= 0xff) {
        text[1] = hex[key >> 4];
        text[2] = hex[key & 0xf];
    } else if (key == key_timeout) {
        text[1] = 't';
        text[2] = 'o';
    } else if (key == window_changed) {
        text[1] = 'w';
        text[2] = 'c';
    }
    ::write(1, text, sizeof text);
}

enum class Way { normal_end, exit_process, signal };

struct ExitCase {
    const char* name;
    Way way;
    int sig;         // the signal sent, for Way::signal
    bool by_signal;  // the child ends by a signal (re-raised) rather than a status
    int end;         // that signal, or the exit status
};

TEST(TerminalModes, RestoredOnEveryWayOut) {
    const ExitCase cases[] = {
        {"normal end through exit()", Way::normal_end, 0, false, 0},
        {"exit_process, as the pager's end does", Way::exit_process, 0, false, 5},
        {"break key with its handler", Way::signal, SIGINT, false, 7},
        {"SIGTERM", Way::signal, SIGTERM, true, SIGTERM},
        {"SIGHUP", Way::signal, SIGHUP, true, SIGHUP},
        {"SIGQUIT", Way::signal, SIGQUIT, true, SIGQUIT},
        {"SIGSEGV", Way::signal, SIGSEGV, true, SIGSEGV},
        {"SIGABRT", Way::signal, SIGABRT, true, SIGABRT},
        {"SIGPIPE", Way::signal, SIGPIPE, true, SIGPIPE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PtyChild child;
        ASSERT_TRUE(child.ready());
        test::expect_cooked(child.original());
        child.start([&c] {
            // The console's line end, which the break key writes, goes to
            // the pty, not to the tests' standard error.
            dup2(1, 2);
            install_exit_signals();
            install_break_key();
            prepare_exit(nullptr, 0, 7);
            set_modes_and_report();
            console_read_byte(-1);
            if (c.way == Way::normal_end) std::exit(0);
            if (c.way == Way::exit_process) exit_process(5);
        });
        ASSERT_EQ(child.read(marks_on.size() + 2), marks_on + "RT");
        test::expect_key_modes(child.modes(), child.original());

        if (c.way == Way::signal) {
            ASSERT_TRUE(wait_for_key_read(child)) << "the child never waited for a key";
            kill(child.pid(), c.sig);
        } else {
            child.type("q");
        }
        int status = 0;
        ASSERT_TRUE(child.wait(status));
        if (c.by_signal) {
            ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
            EXPECT_EQ(WTERMSIG(status), c.end);
        } else {
            ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
            EXPECT_EQ(WEXITSTATUS(status), c.end);
        }
        EXPECT_TRUE(test::same_modes(child.modes(), child.original()));
        std::string last = marks_off;
        if (c.sig == SIGINT) {
            // No erase was prepared: the line the prompt stood on is ended
            // instead, through the output processing the key modes leave.
            const tcflag_t out = child.original().c_oflag;
            last = ((out & OPOST) && (out & ONLCR) ? "\r\n" : "\n") + last;
        }
        EXPECT_EQ(child.read(last.size()), last) << "the paste marks off on the way out";
    }
}

TEST(TerminalModes, StopRestoresAndContinueSetsAgain) {
    PtyChild child;
    ASSERT_TRUE(child.ready());
    test::expect_cooked(child.original());
    child.start([] {
        install_exit_signals();
        set_modes_and_report();
        for (;;) report_key(console_read_byte(-1));
    });
    ASSERT_EQ(child.read(marks_on.size() + 2), marks_on + "RT");

    kill(child.pid(), SIGTSTP);
    int status = 0;
    ASSERT_TRUE(child.wait(status, WUNTRACED));
    ASSERT_TRUE(WIFSTOPPED(status)) << "status " << status;
    EXPECT_TRUE(test::same_modes(child.modes(), child.original())) << "modes kept while stopped";
    EXPECT_EQ(child.read(marks_off.size()), marks_off) << "no paste marks while stopped";

    kill(child.pid(), SIGCONT);
    // The resumed child sets the modes in its signal handler, unseen: wait
    // for canonical mode to go, then a key must come through unechoed. The
    // wait for it first tells that the screen wants drawing again.
    ASSERT_TRUE(child.wait_for_modes([](const termios& t) { return (t.c_lflag & ICANON) == 0; }));
    child.type("x");
    ASSERT_EQ(child.read(marks_on.size() + 6), marks_on + "KwcK78");
    test::expect_key_modes(child.modes(), child.original());

    kill(child.pid(), SIGTERM);
    ASSERT_TRUE(child.wait(status));
    EXPECT_TRUE(test::same_modes(child.modes(), child.original()));
    EXPECT_EQ(child.read(marks_off.size()), marks_off);
}

// The paste marks go with the key modes: on when they are set, off once
// when they are given back, however often that is asked for.
TEST(TerminalModes, PasteMarksGoWithTheKeyModes) {
    PtyChild child;
    ASSERT_TRUE(child.ready());
    child.start([] {
        enter_key_mode();
        ::write(1, "A", 1);
        restore_terminal();
        restore_terminal();
        ::write(1, "B", 1);
        enter_key_mode();
        ::write(1, "C", 1);
        _exit(0);
    });
    const std::string expected = marks_on + "A" + marks_off + "B" + marks_on + "C";
    EXPECT_EQ(child.read(expected.size()), expected);
    int status = 0;
    ASSERT_TRUE(child.wait(status));
}

// A console that is no terminal has no modes to set, and gets no switch.
TEST(TerminalModes, NoPasteMarksWithoutATerminal) {
    char name[] = "/tmp/leaf_console_XXXXXX";
    const int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        dup2(fd, 0);
        enter_key_mode();
        restore_terminal();
        _exit(key_mode_set() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    struct stat written {};
    EXPECT_EQ(fstat(fd, &written), 0);
    EXPECT_EQ(written.st_size, 0) << "bytes written to a console that is a file";
    close(fd);
    unlink(name);
}

TEST(KeyRead, BytesArriveAsTyped) {
    PtyChild child;
    ASSERT_TRUE(child.ready());
    child.start([] {
        install_exit_signals();
        set_modes_and_report();
        for (;;) report_key(console_read_byte(-1));
    });
    ASSERT_EQ(child.read(marks_on.size() + 2), marks_on + "RT");
    // A carriage return stays 0Dh here: read_key, in the command reader,
    // turns it into a newline. ESC, bit-7 bytes and Ctrl-V (no IEXTEN) pass
    // unchanged, and nothing is echoed.
    const struct {
        std::string typed;
        std::string reported;
    } keys[] = {
        {"\r", "K0d"}, {"\n", "K0a"}, {"\x1b", "K1b"}, {"\xe9", "Ke9"}, {"\x16", "K16"}, {" ", "K20"},
    };
    for (const auto& k : keys) {
        SCOPED_TRACE(k.reported);
        child.type(k.typed);
        EXPECT_EQ(child.read(3), k.reported);
    }
}

TEST(KeyRead, TimeoutAndClosedConsole) {
    PtyChild child;
    ASSERT_TRUE(child.ready());
    child.start([] {
        set_modes_and_report();
        // The parent types one key, then nothing: the second wait times out.
        report_key(console_read_byte(5000));
        report_key(console_read_byte(10));
        // Then the parent closes its side: the console is gone.
        _exit(console_read_byte(-1) == console_closed ? 3 : 4);
    });
    ASSERT_EQ(child.read(marks_on.size() + 2), marks_on + "RT");
    child.type("a");
    EXPECT_EQ(child.read(6), "K61Kto");
    child.close_master();
    int status = 0;
    ASSERT_TRUE(child.wait(status));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);
}

// The console reader of the tests: keys from a queue, the timeout passed on,
// and the terminal never touched.
TEST(KeyRead, FakeConsoleFeedsKeys) {
    testing::FakeConsole console;
    {
        testing::ConsoleGuard guard(console);
        console.keys = {'a', 0x1b, key_timeout, console_closed};
        EXPECT_EQ(console_read_byte(-1), 'a');
        EXPECT_EQ(console_read_byte(100), 0x1b);
        EXPECT_EQ(console_read_byte(100), key_timeout);
        EXPECT_EQ(console_read_byte(-1), console_closed);
    }
    EXPECT_EQ(console.timeouts, (std::vector<int>{-1, 100, 100, -1}));
    EXPECT_FALSE(key_mode_set());
}

TEST(Terminal, OnlyTerminalsAreTerminals) {
    PtyChild child;
    ASSERT_TRUE(child.ready());
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    int null_fd = open("/dev/null", O_RDONLY);
    EXPECT_TRUE(is_terminal(child.slave()));
    EXPECT_FALSE(is_terminal(pipe_fds[0]));
    EXPECT_FALSE(is_terminal(null_fd));
    EXPECT_FALSE(is_terminal(-1));
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    close(null_fd);
}

}  // namespace
}  // namespace leaf
