// The shell escape in a terminal: commands run through COMSPEC=/bin/sh, "%"
// and "!" expanded and shown, the dot repeat, the refusals, the terminal's
// modes around the command and the break key during it.
#include "harness.h"
#include "pager_bytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace leaf::e2e {
namespace {

using Rows = std::vector<std::string>;

const std::string separator(24, '-');

// The rows up to the last one that is not blank.
// The last n of them.
Rows last_rows(const Harness& h, size_t n) {
    Rows rows = h.used_rows();
    if (rows.size() > n) rows.erase(rows.begin(), rows.end() - static_cast<long>(n));
    return rows;
}

// The prompt on the last used row, as long as it is in standout.
std::string prompt(const Harness& h) {
    return h.standout_text(static_cast<int>(h.used_rows().size()) - 1);
}

// leaf on a 40-line file, its first screenful shown, COMSPEC=/bin/sh.
Launch on_file(Harness& h, const std::string& name = "a.txt") {
    h.write_file(name, numbered(1, 40));
    return Launch{name}.with_env("COMSPEC", "/bin/sh");
}

TEST(ShellEscape, OutputSeparatorPromptAndTheDot) {
    Harness h;
    h.start(on_file(h));
    h.wait_for_key_read();
    const std::string first_prompt = prompt(h);
    ASSERT_EQ(first_prompt.substr(0, 9), "--Leaf--(");

    h.press({"!", "echo hi" + keys::enter});
    h.wait_for_key_read();
    EXPECT_EQ(last_rows(h, 4), (Rows{"!echo hi", "hi", separator, first_prompt}));
    EXPECT_EQ(prompt(h), first_prompt);
    EXPECT_TRUE(h.modes().pager_modes()) << h.modes();

    // The dot shows the stored command and runs it at once: no line is read.
    h.press({"."});
    h.wait_for_key_read();
    EXPECT_EQ(last_rows(h, 7),
              (Rows{"!echo hi", "hi", separator, "!echo hi", "hi", separator, first_prompt}));

    // Paging goes on from where it was: lines 24 to 40, and the end.
    h.press({" "});
    EXPECT_EQ(h.wait_for_exit(), ExitStatus::code(0));
    EXPECT_EQ(last_rows(h, 2), (Rows{"line 39", "line 40"}));
    EXPECT_EQ(h.modes(), h.initial_modes());
}

TEST(ShellEscape, PercentIsTheFileNameShownBeforeItRuns) {
    Harness h;
    h.write_file("b.txt", "first of b\nlast of b\n");
    h.start(on_file(h));
    h.wait_for_key_read();
    h.press({"!", "cat % b.txt" + keys::enter});
    h.wait_for_key_read();
    // The 40 lines of a.txt scroll past; the command line went up with them.
    const Rows& gone = h.scrollback();
    EXPECT_NE(std::find(gone.begin(), gone.end(), "!cat a.txt b.txt"), gone.end());
    EXPECT_EQ(last_rows(h, 5), (Rows{"line 40", "first of b", "last of b", separator, prompt(h)}));
}

TEST(ShellEscape, HostileFileNameIsOneWordWhateverQuotesSurroundIt) {
    // The command shows the name as it reads; the interpreter gets it as a
    // parameter, so nothing in it runs and it stays one word.
    const char* names[] = {"a b;touch PWNED", "$(touch PWNED)", "`touch PWNED`", "it's",
                           "x\";touch PWNED;\"y"};
    const struct {
        const char* typed;
        const char* shown;  // N for the name
    } places[] = {
        {"tail -n 1 %", "!tail -n 1 N"},
        {"tail -n 1 \"%\"", "!tail -n 1 \"N\""},
        {"tail -n 1 '%'", "!tail -n 1 'N'"},
    };
    for (const std::string name : names) {
        for (const auto& place : places) {
            SCOPED_TRACE(name + " in " + place.typed);
            Harness h;
            h.write_file(name, numbered(1, 30) + "end of the file\n");
            h.start(Launch{name}.with_env("COMSPEC", "/bin/sh"));
            h.wait_for_key_read();
            h.press({"!", place.typed + keys::enter});
            h.wait_for_key_read();
            std::string shown = place.shown;
            shown.replace(shown.find('N'), 1, name);
            EXPECT_EQ(last_rows(h, 4), (Rows{shown, "end of the file", separator, prompt(h)}));
            EXPECT_FALSE(std::filesystem::exists(h.path("PWNED")));
            EXPECT_FALSE(std::filesystem::exists(h.path("b")));
            h.press({"q"});
            EXPECT_EQ(h.wait_for_exit(), ExitStatus::code(0));
        }
    }
}

TEST(ShellEscape, CommandTooLongGrowsWithTheWidth) {
    // "echo % %" with a name of 70 characters: 145 bytes, more than the 131
    // that 80 columns allow, within the 251 of 200 columns.
    const std::string name(70, 'n');
    const struct {
        int columns;
        bool runs;
    } cases[] = {{80, false}, {200, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.columns);
        Harness h(25, c.columns);
        h.write_file(name, numbered(1, 40));
        h.start(Launch{name}.with_env("COMSPEC", "/bin/sh"));
        h.wait_for_key_read();
        h.press({"!", "echo % %" + keys::enter});
        h.wait_for_key_read();
        if (c.runs) {
            EXPECT_EQ(last_rows(h, 3), (Rows{name + " " + name, separator, prompt(h)}));
        } else {
            EXPECT_EQ(prompt(h), "Command too long");
            EXPECT_EQ(h.written().find(separator), std::string::npos) << "nothing ran";
        }
    }
}

TEST(ShellEscape, BackslashKeepsPercentAndBang) {
    Harness h;
    h.start(on_file(h));
    h.wait_for_key_read();
    h.press({"!", "echo \\% \\!" + keys::enter});
    h.wait_for_key_read();
    // Nothing was substituted, so the typed line stays as it was echoed.
    EXPECT_EQ(last_rows(h, 4), (Rows{"!echo \\% \\!", "% !", separator, prompt(h)}));
}

TEST(ShellEscape, BangSubstitutesThePreviousCommand) {
    Harness h;
    h.start(on_file(h));
    h.wait_for_key_read();
    h.press({"!", "!" + keys::enter});
    h.wait_for_key_read();
    EXPECT_EQ(prompt(h), "No previous command to substitute for");

    h.press({"!", "echo one" + keys::enter});
    h.wait_for_key_read();
    h.press({"!", "! two" + keys::enter});
    h.wait_for_key_read();
    EXPECT_EQ(last_rows(h, 4), (Rows{"!echo one two", "one two", separator, prompt(h)}));
}

TEST(ShellEscape, TheInterpreterIsComspecElseShellElseBinSh) {
    // A shell that says it was the one, then runs the command.
    const std::string marking_shell = "#!/bin/sh\necho \"via $0\"\nexec /bin/sh \"$@\"\n";
    struct Case {
        const char* what;
        std::optional<std::string> comspec;  // under the test directory unless absolute
        std::optional<std::string> shell;    // or, without a slash, as it is
        std::string ran_by;  // what the marking shell said, "" for /bin/sh itself
        std::optional<std::string> path = std::nullopt;  // PATH, "D" the test's bin directory
    };
    const Case cases[] = {
        {"COMSPEC first", "mark1", "mark2", "mark1"},
        {"COMSPEC unset: SHELL", std::nullopt, "mark2", "mark2"},
        {"COMSPEC empty: SHELL", "", "mark2", "mark2"},
        {"COMSPEC names no file: SHELL", "/nonexistent/sh", "mark2", "mark2"},
        {"COMSPEC and SHELL unset: /bin/sh", std::nullopt, std::nullopt, ""},
        {"neither can start: /bin/sh", "/nonexistent/sh", "/", ""},
        {"SHELL without a slash: found on PATH", std::nullopt, "mark3", "bin/mark3",
         "/usr/bin:D:/bin"},
        {"COMSPEC without a slash: found on PATH", "mark3", "mark2", "bin/mark3",
         "D:/usr/bin:/bin"},
        // mark1 and mark2 stand in the working directory, not on PATH.
        {"an empty PATH entry is not the working directory", std::nullopt, "mark2", "",
         ":/usr/bin:/bin:"},
        {"nor is \".\"", "mark1", "mark2", "", ".:/usr/bin:/bin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Harness h;
        h.write_file("a.txt", numbered(1, 40));
        h.write_file("mark1", marking_shell, 0755);
        h.write_file("mark2", marking_shell, 0755);
        h.make_dir("bin");
        h.write_file("bin/mark3", marking_shell, 0755);
        // A name without a slash is left for the PATH lookup.
        auto place = [&](const std::string& value) {
            if (!c.path || value.find('/') != std::string::npos)
                return value.empty() || value[0] == '/' ? value : h.path(value);
            return value;
        };
        Launch launch{"a.txt"};
        if (c.comspec) launch.with_env("COMSPEC", place(*c.comspec));
        if (c.shell)
            launch.with_env("SHELL", place(*c.shell));
        else
            launch.without_env("SHELL");
        if (c.path) {
            std::string path = *c.path;
            if (const size_t d = path.find('D'); d != std::string::npos)
                path.replace(d, 1, h.path("bin"));
            launch.with_env("PATH", path);
        }
        h.start(launch);
        h.wait_for_key_read();
        h.press({"!", "echo h''i" + keys::enter});
        h.wait_for_key_read();
        Rows expected = {"!echo h''i", "hi", separator};
        if (!c.ran_by.empty()) expected.insert(expected.begin() + 1, "via " + h.path(c.ran_by));
        Rows shown = last_rows(h, expected.size() + 1);
        shown.pop_back();  // the prompt
        EXPECT_EQ(shown, expected);
        EXPECT_EQ(h.written().find("exec failed"), std::string::npos);
        h.press({"q"});
        EXPECT_EQ(h.wait_for_exit(), ExitStatus::code(0));
        EXPECT_EQ(h.modes(), h.initial_modes());
    }
}

// A name reaches the command as a POSIX shell's first parameter: with SHELL
// naming another kind of shell (whose own arguments the name would become),
// a command that holds one runs with /bin/sh; one without still runs with
// SHELL.
TEST(ShellEscape, ACommandWithANameRunsInAPosixShell) {
    const std::string marking_shell = "#!/bin/sh\necho \"via $0\"\nexec /bin/sh \"$@\"\n";
    struct Case {
        const char* shell;  // in the test's bin directory
        const char* typed;
        std::string ran_by;  // "" for /bin/sh
        const char* output;
    };
    const Case cases[] = {
        {"csh", "echo %", "", "a.txt"},
        {"csh", "echo plain", "bin/csh", "plain"},
        {"fish", "echo %", "", "a.txt"},
        {"bash", "echo %", "bin/bash", "a.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.shell) + ": " + c.typed);
        Harness h;
        h.write_file("a.txt", numbered(1, 40));
        h.make_dir("bin");
        h.write_file(std::string("bin/") + c.shell, marking_shell, 0755);
        h.start(Launch{"a.txt"}.without_env("COMSPEC").with_env("SHELL", h.path("bin/") + c.shell));
        h.wait_for_key_read();
        h.press({"!", std::string(c.typed) + keys::enter});
        h.wait_for_key_read();
        Rows expected = {c.output, separator};
        if (!c.ran_by.empty()) expected.insert(expected.begin(), "via " + h.path(c.ran_by));
        Rows shown = last_rows(h, expected.size() + 1);
        shown.pop_back();  // the prompt
        EXPECT_EQ(shown, expected);
        h.press({"q"});
        EXPECT_EQ(h.wait_for_exit(), ExitStatus::code(0));
    }
}

TEST(ShellEscape, CommandHasTheTerminalInItsNormalModes) {
    Harness h;
    h.start(on_file(h));
    h.wait_for_key_read();
    h.press({"!", "read answer; echo \"got $answer\"" + keys::enter});
    h.wait_for_tty_read();
    EXPECT_EQ(h.modes(), h.initial_modes()) << "the command reads a line as usual";
    h.send("a line" + keys::enter);
    h.wait_for_key_read();
    EXPECT_EQ(last_rows(h, 4), (Rows{"a line", "got a line", separator, prompt(h)}))
        << "echoed by the terminal, then read by the command";
    EXPECT_TRUE(h.modes().pager_modes()) << h.modes();
}

TEST(ShellEscape, BreakKeyEndsTheCommandNotThePager) {
    Harness h;
    h.start(on_file(h));
    h.wait_for_key_read();
    h.press({"!", "read answer; echo not' 'reached" + keys::enter});
    h.wait_for_tty_read();
    h.send(keys::ctrl_c);
    h.wait_for_key_read();
    EXPECT_EQ(h.written().find("not reached"), std::string::npos);
    EXPECT_EQ(last_rows(h, 1), (Rows{prompt(h)}));
    EXPECT_EQ(prompt(h).substr(0, 9), "--Leaf--(");
    // The terminal echoed the break key as ^C, in front of the separator.
    std::string above = h.row(static_cast<int>(h.used_rows().size()) - 2);
    EXPECT_EQ(above.substr(above.size() - separator.size()), separator) << above;

    // The break key quits the pager again once the command is over.
    h.send(keys::ctrl_c);
    EXPECT_EQ(h.wait_for_exit(), ExitStatus::code(0));
    EXPECT_EQ(h.modes(), h.initial_modes());
}

}  // namespace
}  // namespace leaf::e2e
