#include "platform/process.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>

#include "platform/terminal.h"
#include "pty_child.h"
#include "support.h"

namespace leaf {
namespace {

using testing::file_contents;

// A scratch directory of its own for each test.
class RunProgram : public ::testing::Test {
protected:
    std::string path(const char* name) const { return dir_ / name; }

    testing::TempDir dir_;
};

TEST_F(RunProgram, RunsTheCommandAndWaitsForIt) {
    // The command's status is not reported: a failing command was still run.
    std::string command = "printf '%s' \"$LEAF_PROBE\" > '" + path("out") + "'; exit 3";
    ASSERT_EQ(setenv("LEAF_PROBE", "from the pager", 1), 0);
    EXPECT_TRUE(run_program("/bin/sh", command.c_str()));
    unsetenv("LEAF_PROBE");
    // Written before run_program returned, in the pager's environment.
    EXPECT_EQ(file_contents(path("out")), "from the pager");
}

TEST_F(RunProgram, RefusesWhatCannotBeStarted) {
    std::string plain = path("plain");
    std::ofstream(plain) << "#!/bin/sh\nexit 0\n";
    ASSERT_EQ(chmod(plain.c_str(), 0644), 0);
    const struct {
        const char* name;
        std::string interpreter;
    } cases[] = {
        {"no such file", path("missing")},
        {"not executable", plain},
        {"a directory", dir_.path().string()},
        {"empty name", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(run_program(c.interpreter.c_str(), "exit 0"));
    }
    EXPECT_FALSE(run_program(nullptr, "exit 0"));
}

TEST_F(RunProgram, BreakKeyGoesToTheCommand) {
    // The pager ignores SIGINT while the command runs; the command itself gets
    // it with the default action, and with no signal blocked.
    sigset_t term, old;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    sigprocmask(SIG_BLOCK, &term, &old);
    const struct {
        const char* name;
        std::string command;
    } cases[] = {
        {"SIGINT ignored by the pager", "kill -INT $PPID; echo ran > '" + path("pager") + "'"},
        {"SIGINT default in the command", "kill -INT $$; echo survived > '" + path("int") + "'"},
        {"nothing blocked in the command", "kill -TERM $$; echo survived > '" + path("term") + "'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(run_program("/bin/sh", c.command.c_str()));
    }
    sigprocmask(SIG_SETMASK, &old, nullptr);
    signal(SIGINT, SIG_DFL);
    EXPECT_EQ(file_contents(path("pager")), "ran\n");
    EXPECT_EQ(file_contents(path("int")), "");
    EXPECT_EQ(file_contents(path("term")), "");
}

TEST(RunProgramModes, OriginalWhileRunningKeyModesAfter) {
    test::PtyChild child;
    ASSERT_TRUE(child.ready());
    test::expect_cooked(child.original());
    child.start([] {
        enter_key_mode();
        ::write(1, "R", 1);
        // The command tells the parent it runs, then waits for a line.
        bool started = run_program("/bin/sh", "printf D; read line");
        ::write(1, started ? "AT" : "AF", 2);
        console_read_byte(-1);
        exit_process(0);
    });
    // The terminal's paste marks are off while the command runs.
    const std::string marks_on = "\x1b[?2004h";
    const std::string marks_off = "\x1b[?2004l";
    ASSERT_EQ(child.read(18), marks_on + "R" + marks_off + "D");
    EXPECT_TRUE(test::same_modes(child.modes(), child.original()));
    // Cooked modes: the line is echoed, and read by the command.
    child.type("go\n");
    ASSERT_EQ(child.read(14), "go\r\n" + marks_on + "AT");
    test::expect_key_modes(child.modes(), child.original());

    child.type("q");
    int status = 0;
    ASSERT_TRUE(child.wait(status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_TRUE(test::same_modes(child.modes(), child.original()));
}

}  // namespace
}  // namespace leaf
