/*
 * Checks how run_program starts a command and how find_program picks the file for a name, mostly
 * through traces on disk: a command writes into a file of the test's scratch directory, and the
 * test reads the file once run_program has returned. The lookup tests add a working directory and
 * a PATH of their own, with decoy programs that would leave the wrong trace if chosen. The last
 * test needs a real terminal, so it runs the pager's side in a forked child on a pseudo-terminal
 * and follows it by the exact bytes it writes.
 */
#include "platform/process.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "platform/system.h"
#include "platform/terminal.h"
#include "pty_child.h"
#include "support.h"

namespace leaf {
namespace {

using testing::file_contents;

using Arguments = std::vector<std::string>;

// argv {"/bin/sh", "-c", command}.
Arguments shell_command(const std::string& command) { return {"/bin/sh", "-c", command}; }

// A scratch directory of its own for each test.
class RunProgram : public ::testing::Test {
protected:
    // Results are pasted between single quotes in shell commands, so neither the directory nor the
    // name may hold a single quote.
    std::string path(const char* name) const { return dir_ / name; }

    testing::TempDir dir_;
};

TEST_F(RunProgram, RunsTheCommandAndWaitsForIt) {
    // The command's status is not reported: a failing command was still run.
    std::string command = "printf '%s' \"$LEAF_PROBE\" > '" + path("out") + "'; exit 3";
    ASSERT_EQ(setenv("LEAF_PROBE", "from the pager", 1), 0);
    EXPECT_TRUE(run_program("/bin/sh", shell_command(command)));
    unsetenv("LEAF_PROBE");
    // Written before run_program returned, in the pager's environment.
    EXPECT_EQ(file_contents(path("out")), "from the pager");
}

TEST_F(RunProgram, RefusesWhatCannotBeStarted) {
    std::string plain = path("plain");
    std::ofstream(plain) << "#!/bin/sh\nexit 0\n";
    // The script is otherwise valid, so the missing execute bits are the only reason left to
    // refuse it.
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
        EXPECT_FALSE(run_program(c.interpreter.c_str(), {c.interpreter, "-c", "exit 0"}));
    }
    EXPECT_FALSE(run_program(nullptr, shell_command("exit 0")));
    EXPECT_FALSE(run_program("/bin/sh", {})) << "no argv[0]";
}

TEST_F(RunProgram, ArgumentsReachTheProgramUnparsed) {
    // No shell stands between the pager and the program: each argument
    // arrives as one, byte for byte.
    const std::string pwned = path("PWNED");
    // After -c and its command, sh takes the next argument as $0 and the rest as "$@". printf
    // repeats its format for each one, so the brackets show the borders: "a b" split in two would
    // give [a][b], and the empty last argument must still give [].
    const Arguments arguments = {
        "/bin/sh", "-c", "printf '[%s]' \"$0\" \"$@\" > '" + path("out") + "'",
        "zero", "a b", "$(touch " + pwned + ")", "`touch " + pwned + "`", "'", "\"", "x\ny", ""};
    EXPECT_TRUE(run_program("/bin/sh", arguments));
    EXPECT_EQ(file_contents(path("out")),
              "[zero][a b][$(touch " + pwned + ")][`touch " + pwned + "`]['][\"][x\ny][]");
    // This file would appear only if a shell had expanded one of the two touch arguments.
    EXPECT_FALSE(std::filesystem::exists(pwned));
}

// PATH and the working directory as a case needs them, and as they were
// afterwards.
class ProgramLookup : public RunProgram {
protected:
    void SetUp() override {
        const char* path_variable = std::getenv("PATH");
        // Copied at once, because a later setenv may invalidate the pointer that getenv returned.
        if (path_variable) saved_path_ = path_variable;
        ASSERT_NE(::getcwd(saved_cwd_, sizeof saved_cwd_), nullptr);
        ASSERT_EQ(::chdir(dir_.path().c_str()), 0);
    }
    void TearDown() override {
        // The process leaves the scratch directory here, before dir_ is destroyed.
        EXPECT_EQ(::chdir(saved_cwd_), 0);
        if (saved_path_)
            setenv("PATH", saved_path_->c_str(), 1);
        else
            unsetenv("PATH");
    }
    // No value and an empty value are different cases: unset falls back to the system's path,
    // while an empty PATH finds nothing.
    void set_path(const std::optional<std::string>& value) {
        if (value)
            setenv("PATH", value->c_str(), 1);
        else
            unsetenv("PATH");
    }
    // A program that writes its name into the file "ran".
    void write_program(const std::string& name, mode_t mode = 0755) {
        // The stream is a temporary, closed at the end of this statement; a script still open for
        // writing could fail to start as busy. In a #! script $0 is the path that was executed,
        // not the caller's argv[0], so "ran" tells which copy was started.
        std::ofstream(path(name.c_str())) << "#!/bin/sh\nprintf '%s' \"$0\" > '" << path("ran")
                                          << "'\n";
        ASSERT_EQ(chmod(path(name.c_str()).c_str(), mode), 0);
    }

private:
    std::optional<std::string> saved_path_;
    char saved_cwd_[4096] = {};
};

TEST_F(ProgramLookup, NameWithoutSlashIsFoundOnPathOnly) {
    // These must exist before write_program, since opening a file creates no directories.
    for (const char* sub : {"bin", "bin2", "plain", "dirs", "sub"})
        std::filesystem::create_directory(path(sub));
    write_program("tool");  // in the working directory
    write_program("bin/tool");
    write_program("bin2/tool");
    write_program("plain/tool", 0644);
    std::filesystem::create_directory(path("dirs/tool"));
    write_program("sub/tool");
    const std::string bin = path("bin");
    const struct {
        const char* what;
        std::optional<std::string> path_variable;
        const char* name;
        // Empty when the lookup must find nothing.
        std::string found;
    } cases[] = {
        {"an absolute entry", bin, "tool", bin + "/tool"},
        {"with a slash after it", bin + "/", "tool", bin + "/tool"},
        {"the first entry that has it", path("bin2") + ":" + bin, "tool", path("bin2") + "/tool"},
        {"not executable: passed over", path("plain") + ":" + bin, "tool", bin + "/tool"},
        {"a directory: passed over", path("dirs") + ":" + bin, "tool", bin + "/tool"},
        {"an empty entry is not the working directory", ":", "tool", ""},
        {"nor is an empty entry between others", path("plain") + "::" + path("dirs"), "tool", ""},
        {"nor a trailing one", path("plain") + ":", "tool", ""},
        {"nor \".\"", ".", "tool", ""},
        {"a relative entry is not searched", "sub", "tool", ""},
        {"an empty PATH finds nothing", "", "tool", ""},
        {"a name with a slash is the file it names", "", "./tool", "./tool"},
        {"relative to the working directory", bin, "sub/tool", "sub/tool"},
        {"but only when it can be run", bin, "plain/tool", ""},
        {"nor when it is a directory", bin, "dirs/tool", ""},
        {"a name nowhere", bin, "missing", ""},
        {"an empty name", bin, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        set_path(c.path_variable);
        EXPECT_EQ(find_program(c.name), c.found);
    }
    EXPECT_EQ(find_program(nullptr), "");

    // PATH unset: the system's own path, which holds the standard utilities.
    set_path(std::nullopt);
    const std::string sh = find_program("sh");
    // Stops the test before size() - 3 could wrap around, and demands a directory in front of
    // "/sh".
    ASSERT_GT(sh.size(), 3u);
    EXPECT_EQ(sh[0], '/');
    EXPECT_EQ(sh.substr(sh.size() - 3), "/sh");
    EXPECT_EQ(find_program("tool"), "");
}

TEST_F(ProgramLookup, RunProgramStartsWhatTheLookupFinds) {
    std::filesystem::create_directory(path("bin"));
    write_program("tool");
    write_program("bin/tool");
    // Two empty entries and "." come before bin, so a lookup that took any of them for the working
    // directory would start ./tool.
    set_path("::.:" + path("bin"));
    EXPECT_TRUE(run_program("tool", {"tool"}));
    EXPECT_EQ(file_contents(path("ran")), path("bin") + "/tool") << "not ./tool";

    // Without this the file left by the first run would make the last check fail.
    std::filesystem::remove(path("ran"));
    set_path("::.");
    EXPECT_FALSE(run_program("tool", {"tool"})) << "./tool is never run for a bare name";
    EXPECT_FALSE(std::filesystem::exists(path("ran")));
}

TEST_F(RunProgram, BreakKeyGoesToTheCommand) {
    // The pager ignores SIGINT while the command runs; the command itself gets
    // it with the default action, and with no signal blocked.
    sigset_t term, old;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    // A blocked signal stays blocked across fork and exec. If run_program passed this mask on, the
    // command's SIGTERM would stay pending and its echo would run.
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
        EXPECT_TRUE(run_program("/bin/sh", shell_command(c.command)));
    }
    sigprocmask(SIG_SETMASK, &old, nullptr);
    signal(SIGINT, SIG_DFL);
    EXPECT_EQ(file_contents(path("pager")), "ran\n");
    // The shell dies at its own kill, before the redirection that would create the file.
    EXPECT_EQ(file_contents(path("int")), "");
    EXPECT_EQ(file_contents(path("term")), "");
}

TEST(RunProgramModes, OriginalWhileRunningKeyModesAfter) {
    test::PtyChild child;
    ASSERT_TRUE(child.ready());
    test::expect_cooked(child.original());
    // The body runs in the forked child, where a failed expectation would not reach the parent's
    // test result, so it reports with bytes: "AT" for started, "AF" for not.
    child.start([] {
        enter_key_mode();
        ::write(1, "R", 1);
        // The command tells the parent it runs, then waits for a line.
        bool started = run_program("/bin/sh", shell_command("printf D; read line"));
        ::write(1, started ? "AT" : "AF", 2);
        // Holds the child in key modes until the parent has looked at them and types "q".
        console_read_byte(-1);
        exit_process(0);
    });
    // The terminal's paste marks are off while the command runs.
    const std::string marks_on = "\x1b[?2004h";
    const std::string marks_off = "\x1b[?2004l";
    // 18 bytes: 8 for each mark, plus R and D. D comes from the command itself, so the modes
    // checked next are those it runs under.
    ASSERT_EQ(child.read(18), marks_on + "R" + marks_off + "D");
    EXPECT_TRUE(test::same_modes(child.modes(), child.original()));
    // Cooked modes: the line is echoed, and read by the command.
    child.type("go\n");
    // 14 bytes: 4 of echo, 8 for the mark and 2 for the report. The terminal's output processing
    // turns the echoed newline into CR NL.
    ASSERT_EQ(child.read(14), "go\r\n" + marks_on + "AT");
    test::expect_key_modes(child.modes(), child.original());

    // No newline is needed: in key modes a single byte is delivered at once.
    child.type("q");
    int status = 0;
    ASSERT_TRUE(child.wait(status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    // The parent keeps the slave side open, so the modes can still be read after the child has
    // gone.
    EXPECT_TRUE(test::same_modes(child.modes(), child.original()));
}

}  // namespace
}  // namespace leaf
