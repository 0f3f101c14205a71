// Test support: a child process whose fd 0 and fd 1 are the slave side of a
// fresh pseudo-terminal, and the parent's view of it: the bytes the child
// writes, its termios, and its changes of state, each wait bounded.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <signal.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace leaf::test {

// A child that hangs is a failure after this long, not a hung test run.
constexpr int child_deadline_ms = 10000;

class PtyChild {
public:
    PtyChild() {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
        const char* name = ptsname(master_);
        if (!name) return;
        // O_NOCTTY: the pty is the child's fd 0, not its controlling terminal,
        // so no job-control rule gets in the way of the tests' signals.
        slave_ = open(name, O_RDWR | O_NOCTTY);
        if (slave_ >= 0) tcgetattr(slave_, &original_);
    }
    ~PtyChild() {
        if (pid_ > 0 && !reaped_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0) close(master_);
        if (slave_ >= 0) close(slave_);
    }
    PtyChild(const PtyChild&) = delete;
    PtyChild& operator=(const PtyChild&) = delete;

    bool ready() const { return master_ >= 0 && slave_ >= 0; }
    pid_t pid() const { return pid_; }
    int slave() const { return slave_; }
    // The modes the pty had before the child started.
    const termios& original() const { return original_; }

    // Runs body in the child, which must end the process itself.
    template <typename Body>
    void start(Body body) {
        // SIGCHLD stays blocked in the parent: wait() collects it with
        // sigtimedwait, so no change of state is missed between two looks.
        sigset_t chld;
        sigemptyset(&chld);
        sigaddset(&chld, SIGCHLD);
        sigprocmask(SIG_BLOCK, &chld, nullptr);
        pid_ = fork();
        if (pid_ != 0) return;
        sigprocmask(SIG_UNBLOCK, &chld, nullptr);
        // A group of its own whose parent is in the same session: not an
        // orphaned group, so a SIGTSTP with the default action does stop it.
        setpgid(0, 0);
        dup2(slave_, 0);
        dup2(slave_, 1);
        close(master_);
        close(slave_);
        struct rlimit no_core = {0, 0};
        setrlimit(RLIMIT_CORE, &no_core);
        body();
        _exit(99);
    }

    termios modes() const {
        termios now {};
        tcgetattr(slave_, &now);
        return now;
    }

    // Waits until the pty's modes satisfy the predicate (a change made by the
    // child that it cannot report, such as in a signal handler); false when
    // the deadline passed first.
    template <typename Predicate>
    bool wait_for_modes(Predicate predicate) const {
        timespec start = now();
        while (!predicate(modes())) {
            if (remaining(start) <= 0) return false;
            poll(nullptr, 0, 1);
        }
        return true;
    }

    // Waits until the child sleeps in the system call number (the task's
    // state and the call, as /proc tells them), with first_argument as its
    // first argument when one is given; false when the deadline passed
    // first. A signal sent then arrives during that call, not before it.
    bool wait_for_sleep_in(long number, long first_argument = -1) const {
        const std::string proc = "/proc/" + std::to_string(pid_);
        auto asleep_in_call = [&] {
            std::ifstream stat_file(proc + "/stat");
            std::string stat((std::istreambuf_iterator<char>(stat_file)),
                             std::istreambuf_iterator<char>());
            // The state follows the command name, which is in parentheses.
            const size_t name_end = stat.rfind(')');
            if (name_end == std::string::npos || name_end + 2 >= stat.size()) return false;
            if (stat[name_end + 2] != 'S') return false;
            std::ifstream syscall_file(proc + "/syscall");
            long call = -1;
            unsigned long first = 0;
            if (!(syscall_file >> call >> std::hex >> first)) return false;
            return call == number &&
                   (first_argument < 0 || first == static_cast<unsigned long>(first_argument));
        };
        timespec start = now();
        while (!asleep_in_call()) {
            if (remaining(start) <= 0) return false;
            poll(nullptr, 0, 1);
        }
        return true;
    }

    // Types bytes on the keyboard side.
    void type(const std::string& keys) const {
        ASSERT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }
    void close_master() {
        close(master_);
        master_ = -1;
    }

    // Reads n bytes of the child's output, or what arrived before the deadline.
    std::string read(size_t n) const {
        std::string got;
        timespec start = now();
        while (got.size() < n) {
            struct pollfd p = {master_, POLLIN, 0};
            int left = remaining(start);
            if (left <= 0 || poll(&p, 1, left) <= 0) break;
            char buffer[256];
            ssize_t r = ::read(master_, buffer, n - got.size() < sizeof buffer ? n - got.size() : sizeof buffer);
            if (r <= 0) break;
            got.append(buffer, static_cast<size_t>(r));
        }
        return got;
    }

    // Waits for the child to end (or to stop, with WUNTRACED); false when
    // the deadline passed first.
    bool wait(int& status, int options = 0) {
        sigset_t chld;
        sigemptyset(&chld);
        sigaddset(&chld, SIGCHLD);
        timespec start = now();
        for (;;) {
            pid_t r = waitpid(pid_, &status, options | WNOHANG);
            if (r == pid_) {
                if (WIFEXITED(status) || WIFSIGNALED(status)) reaped_ = true;
                return true;
            }
            int left = remaining(start);
            if (r < 0 || left <= 0) return false;
            timespec wait_for = {left / 1000, (left % 1000) * 1000000L};
            sigtimedwait(&chld, nullptr, &wait_for);
        }
    }

private:
    static timespec now() {
        timespec t;
        clock_gettime(CLOCK_MONOTONIC, &t);
        return t;
    }
    static int remaining(const timespec& start) {
        timespec t = now();
        long elapsed = (t.tv_sec - start.tv_sec) * 1000L + (t.tv_nsec - start.tv_nsec) / 1000000L;
        return static_cast<int>(child_deadline_ms - elapsed);
    }

    int master_ = -1;
    int slave_ = -1;
    pid_t pid_ = -1;
    bool reaped_ = false;
    termios original_ {};
};

inline bool same_modes(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// The key modes: built from the original, with only the input side changed.
inline void expect_key_modes(const termios& now, const termios& original) {
    EXPECT_EQ(now.c_lflag & ICANON, 0u) << "canonical input still on";
    EXPECT_EQ(now.c_lflag & ECHO, 0u) << "echo still on";
    EXPECT_NE(now.c_lflag & ISIG, 0u) << "signals off: Ctrl-C would not break";
    EXPECT_EQ(now.c_iflag & ICRNL, 0u) << "CR would arrive as NL";
    EXPECT_EQ(now.c_cc[VMIN], 1);
    EXPECT_EQ(now.c_cc[VTIME], 0);
    EXPECT_EQ(now.c_oflag, original.c_oflag) << "output processing changed";
    EXPECT_EQ(now.c_cflag, original.c_cflag);
}

// The pty starts in the usual cooked modes, so that a restore is visible.
inline void expect_cooked(const termios& modes) {
    ASSERT_NE(modes.c_lflag & ICANON, 0u);
    ASSERT_NE(modes.c_lflag & ECHO, 0u);
    ASSERT_NE(modes.c_iflag & ICRNL, 0u);
}

}  // namespace leaf::test
