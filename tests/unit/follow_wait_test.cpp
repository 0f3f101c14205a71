// The wait of a pager that follows its input, in a child on a pseudo-terminal:
// what wakes it (a key, bytes on the input, its writers gone, the time, the
// break key, a window change), and the break key taken as a key there
// instead of ending the process.
#include "platform/terminal.h"

#include <gtest/gtest.h>
#include <sys/syscall.h>

#include <chrono>
#include <fstream>
#include <string>

#include "pty_child.h"

namespace leaf {
namespace {

// The switch of the terminal's paste marks, which goes with the key modes.
const std::string paste_marks_on = "\x1b[?2004h";

using test::PtyChild;

// The child sleeps in ppoll(2): a signal sent then cuts the wait short,
// not the steps before.
bool wait_for_sleep_in_poll(const PtyChild& child) { return child.wait_for_sleep_in(SYS_ppoll); }

// One letter for each way a wait ends.
char letter(Wake wake) {
    switch (wake) {
    case Wake::key: return 'K';
    case Wake::input: return 'I';
    case Wake::input_closed: return 'C';
    case Wake::timeout: return 'T';
    case Wake::break_key: return 'B';
    case Wake::window_changed: return 'W';
    }
    return '?';
}

// Written by the child, for the parent to read on the terminal.
void report(char c) {
    if (::write(1, &c, 1) != 1) _exit(2);
}

constexpr int finished_status = 42;

TEST(FollowWait, EachWakeIsToldAndTheBreakKeyEndsNothing) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    PtyChild child;
    ASSERT_TRUE(child.ready());
    child.start([&] {
        close(ends[1]);
        install_exit_signals();
        install_break_key();
        watch_window_changes();
        enter_key_mode();
        report('R');
        // Bytes on the input, then taken.
        report(letter(wait_for_key_or_input(ends[0], -1)));
        char taken[8];
        if (::read(ends[0], taken, sizeof taken) != 3) _exit(3);
        // A key on the console, then taken.
        report(letter(wait_for_key_or_input(ends[0], -1)));
        if (console_read_byte(0) != 'k') _exit(4);
        // Nothing at all: the time passes.
        report(letter(wait_for_key_or_input(ends[0], 30)));
        // The break key during the sleep, its flag left for the caller.
        report(letter(wait_for_key_or_input(ends[0], -1)));
        report(break_requested() ? 'f' : '-');
        clear_break();
        // The break key pressed while busy is told at once.
        raise(SIGINT);
        report(letter(wait_for_key_or_input(-1, -1)));
        clear_break();
        // A window change, which the key read would tell.
        report(letter(wait_for_key_or_input(ends[0], -1)));
        forget_window_change();
        // The writer goes.
        report(letter(wait_for_key_or_input(ends[0], -1)));
        _exit(finished_status);
    });
    close(ends[0]);
    ASSERT_EQ(child.read(paste_marks_on.size()), paste_marks_on) << "set with the key modes";
    ASSERT_EQ(child.read(1), "R");
    ASSERT_EQ(write(ends[1], "abc", 3), 3);
    EXPECT_EQ(child.read(1), "I");
    child.type("k");
    EXPECT_EQ(child.read(1), "K");
    EXPECT_EQ(child.read(1), "T");
    ASSERT_TRUE(wait_for_sleep_in_poll(child));
    kill(child.pid(), SIGINT);
    EXPECT_EQ(child.read(2), "Bf") << "the break key ended the process";
    EXPECT_EQ(child.read(1), "B");
    ASSERT_TRUE(wait_for_sleep_in_poll(child));
    kill(child.pid(), SIGWINCH);
    EXPECT_EQ(child.read(1), "W");
    ASSERT_TRUE(wait_for_sleep_in_poll(child));
    close(ends[1]);
    EXPECT_EQ(child.read(1), "C");
    int status = 0;
    ASSERT_TRUE(child.wait(status));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), finished_status);
}

// Outside the follow wait the break key at a key read still ends the
// process at once: the wait leaves nothing of itself behind.
TEST(FollowWait, TheBreakKeyAtAKeyReadAfterItStillQuits) {
    PtyChild child;
    ASSERT_TRUE(child.ready());
    child.start([] {
        install_exit_signals();
        install_break_key();
        enter_key_mode();
        prepare_exit(nullptr, 0, 7);
        report(letter(wait_for_key_or_input(-1, 0)));
        console_read_byte(-1);
        _exit(finished_status);
    });
    ASSERT_EQ(child.read(paste_marks_on.size()), paste_marks_on) << "set with the key modes";
    ASSERT_EQ(child.read(1), "T");
    // Asleep in its key read now: the break key ends it with the status
    // prepared.
    const std::string proc = "/proc/" + std::to_string(child.pid()) + "/syscall";
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(test::child_deadline_ms);
    for (;;) {
        std::ifstream syscall_file(proc);
        long number = -1;
        if (syscall_file >> number && number == SYS_read) break;
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "no key read";
        poll(nullptr, 0, 1);
    }
    kill(child.pid(), SIGINT);
    int status = 0;
    ASSERT_TRUE(child.wait(status));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 7);
}

}  // namespace
}  // namespace leaf
