// The shell escape: the expansion of "%", "!" and backslashes, the command
// text with its names handed over as positional parameters, the refused long
// command, and the run through a real /bin/sh with the screen and the bell
// captured by the fake console.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

#include "commands/command_reader.h"
#include "commands/session.h"
#include "commands/shell.h"
#include "platform/process.h"
#include "screen/output.h"
#include "support.h"

namespace leaf {
namespace {

using testing::ConsoleGuard;
using testing::FakeConsole;
using testing::Quit;
using testing::TempDir;
using testing::TempFile;
using Strings = std::vector<std::string>;

const std::string prompt = "\x1b[7m--Leaf--\x1b[0m";
const std::string separator = "------------------------\n";

// A stored command whose names are the parts of text that the marks, pairs
// of start and length, point at.
ShellMemory stored(std::string text, std::vector<ShellMemory::Name> names = {}) {
    ShellMemory command;
    command.text = std::move(text);
    command.names = std::move(names);
    command.have = true;
    return command;
}

// The script and the names the interpreter gets after "-c" and "sh".
struct Handed {
    std::string script;
    Strings names;
};

Handed handed(const ShellMemory& command) {
    const Strings arguments = interpreter_arguments(command);
    Handed result;
    EXPECT_GE(arguments.size(), 3u);
    if (arguments.size() < 3) return result;
    EXPECT_EQ(arguments[0], "-c");
    EXPECT_EQ(arguments[2], "sh") << "the script's $0";
    result.script = arguments[1];
    result.names.assign(arguments.begin() + 3, arguments.end());
    return result;
}

class Shell : public ::testing::Test {
protected:
    void SetUp() override {
        session().pages.page_lines = 23;
        setenv("COMSPEC", "/bin/sh", 1);
    }

    Session& session() { return guard.session(); }
    ShellMemory& shell() { return session().shell; }

    // A case of a table starts afresh: a new session, the console emptied,
    // and the input a named file's again.
    void begin() {
        guard.reset();
        input.piped = false;
    }

    // One name as the whole argument list, the current file.
    void page_file(const char* name) {
        names[0] = name;
        session().files.names = names;
        session().files.count = 1;
        session().files.index = 0;
    }

    // The escape, which stays at the prompt when an interpreter could be
    // started.
    void escape(const char* file_name) {
        EXPECT_EQ(shell_escape(session(), input, file_name).kind, Outcome::Kind::stay);
    }

    FakeConsole console;
    ConsoleGuard guard{console};
    Input input;  // never read: the escape only asks whether it is piped
    const char* names[1] = {};
};

// --- expansion ----------------------------------------------------------------

TEST_F(Shell, ExpansionTable) {
    const std::string previous_120(120, 'p');
    const std::string previous_200(200, 'p');
    const std::string spaced_name = std::string(126, 'q') + " ";  // 131 bytes after "cat "
    struct Case {
        const char* what;
        std::string line;
        std::optional<ShellMemory> previous;  // none: no command has run yet
        const char* file;                     // nullptr: piped input is paged
        std::string shown;                    // the expansion as the user reads it
        int16_t substitutions;
        std::string script;  // what the interpreter parses
        Strings names;       // its positional parameters
        int columns = 80;
    };
    const Case cases[] = {
        {"nothing to expand", "ls -l", {}, "a.txt", "ls -l", 0, "ls -l", {}},
        {"a name outside quotes", "cat %", {}, "a.txt", "cat a.txt", 1, "cat \"${1}\"",
         {"a.txt"}},
        {"shown as it reads, run as a parameter", "cat %", {}, "a b;touch PWNED",
         "cat a b;touch PWNED", 1, "cat \"${1}\"", {"a b;touch PWNED"}},
        {"bytes above 127 as they are", "cat %", {}, "caf\xc3\xa9", "cat caf\xc3\xa9", 1,
         "cat \"${1}\"", {"caf\xc3\xa9"}},
        {"a name like an option", "cat %", {}, "-n", "cat -n", 1, "cat \"${1}\"", {"-n"}},
        {"inside double quotes", "wc -l \"%\"", {}, "$(id)", "wc -l \"$(id)\"", 1,
         "wc -l \"${1}\"", {"$(id)"}},
        {"inside a double-quoted word", "echo \"<%>\"", {}, "a", "echo \"<a>\"", 1,
         "echo \"<${1}>\"", {"a"}},
        {"inside single quotes", "wc -l '%'", {}, "it's", "wc -l 'it's'", 1,
         "wc -l ''\"${1}\"''", {"it's"}},
        {"a digit after it stays a digit", "echo %1 \"%2\"", {}, "a", "echo a1 \"a2\"", 2,
         "echo \"${1}\"1 \"${1}2\"", {"a"}},
        {"the same name once", "diff % %.orig", {}, "a", "diff a a.orig", 2,
         "diff \"${1}\" \"${1}\".orig", {"a"}},
        {"an empty name is still a word", "cat %", {}, "", "cat ", 1, "cat \"${1}\"", {""}},
        {"an escaped quote opens nothing", "echo \\' %", {}, "a", "echo \\' a", 1,
         "echo \\' \"${1}\"", {"a"}},
        {"an escaped quote in double quotes", "echo \"\\\"%\"", {}, "a", "echo \"\\\"a\"", 1,
         "echo \"\\\"${1}\"", {"a"}},
        {"a backslash is itself in single quotes", "echo '\\' %", {}, "a", "echo '\\' a", 1,
         "echo '\\' \"${1}\"", {"a"}},
        {"a backslash before an ordinary byte in double quotes", "echo \"\\'%\"", {}, "a",
         "echo \"\\'a\"", 1, "echo \"\\'${1}\"", {"a"}},
        {"command substitution in double quotes", "echo \"$(cat %)\"", {}, "a",
         "echo \"$(cat a)\"", 1, "echo \"$(cat \"${1}\")\"", {"a"}},
        {"single quotes inside it", "echo \"$(echo '%')\"", {}, "a", "echo \"$(echo 'a')\"", 1,
         "echo \"$(echo ''\"${1}\"'')\"", {"a"}},
        {"parentheses inside it", "echo \"$( (cat %) )%\"", {}, "a", "echo \"$( (cat a) )a\"", 2,
         "echo \"$( (cat \"${1}\") )${1}\"", {"a"}},
        {"arithmetic ends as it began", "echo \"$((1+1)) %\"", {}, "a", "echo \"$((1+1)) a\"",
         1, "echo \"$((1+1)) ${1}\"", {"a"}},
        {"backquotes in double quotes", "echo \"`cat %` %\"", {}, "a", "echo \"`cat a` a\"", 2,
         "echo \"`cat \"${1}\"` ${1}\"", {"a"}},
        {"a dollar before it stays a dollar", "echo $% \"$%\"", {}, "a", "echo $a \"$a\"", 2,
         "echo \\$\"${1}\" \"\\$${1}\"", {"a"}},
        {"% stays on piped input", "cat %", {}, nullptr, "cat %", 0, "cat %", {}},
        {"backslash makes % literal", "echo \\%", {}, "a", "echo %", 0, "echo %", {}},
        {"backslash makes ! literal", "echo \\!", {}, "a", "echo !", 0, "echo !", {}},
        {"other backslashes stay", "echo \\n \\\\", {}, "a", "echo \\n \\\\", 0,
         "echo \\n \\\\", {}},
        {"backslash at the end stays", "echo \\", {}, "a", "echo \\", 0, "echo \\", {}},
        {"backslash before a quoting one", "a\\\\%", {}, "f", "a\\%", 0, "a\\%", {}},
        {"! is the previous command", "! -l", stored("ls"), "a", "ls -l", 1, "ls -l", {}},
        {"! twice", "!;!", stored("ls"), "a", "ls;ls", 2, "ls;ls", {}},
        {"inserted text is not scanned again", "!", stored("echo %"), "a", "echo %", 1,
         "echo %", {}},
        {"the previous command keeps its names", "! %", stored("cat x.txt", {{4, 5}}), "y",
         "cat x.txt y", 2, "cat \"${1}\" \"${2}\"", {"x.txt", "y"}},
        {"and they stay words inside new quotes", "echo '!'", stored("cat x y", {{4, 3}}),
         "a", "echo 'cat x y'", 1, "echo 'cat '\"${1}\"''", {"x y"}},
        {"a name after a backslash it brought", "!%", stored("echo \\"), "a", "echo \\a", 2,
         "echo \\\n\"${1}\"", {"a"}},
        {"empty line", "", {}, "a", "", 0, "", {}},
        {"exactly fills 131 bytes", "!" + std::string(11, 'y'), stored(previous_120), "a",
         previous_120 + std::string(11, 'y'), 1, previous_120 + std::string(11, 'y'), {}},
        {"a name is counted as it reads", "cat %", {}, spaced_name.c_str(), "cat " + spaced_name,
         1, "cat \"${1}\"", {spaced_name}},
        {"never less than 131 bytes", "!" + std::string(11, 'y'), stored(previous_120), "a",
         previous_120 + std::string(11, 'y'), 1, previous_120 + std::string(11, 'y'), {}, 40},
        {"columns + 51 bytes on a wider screen", "!" + std::string(51, 'y'),
         stored(previous_200), "a", previous_200 + std::string(51, 'y'), 1,
         previous_200 + std::string(51, 'y'), {}, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        begin();
        session().screen.layout.columns = static_cast<int16_t>(c.columns);
        if (c.previous) shell() = *c.previous;
        if (c.file)
            page_file(c.file);
        else
            input.piped = true;
        ShellMemory out;
        int16_t k = expand_shell_command(session(), input, out,
                                         reinterpret_cast<const uint8_t*>(c.line.c_str()));
        EXPECT_EQ(out.text, c.shown);
        EXPECT_EQ(k, c.substitutions);
        const Handed given = handed(out);
        EXPECT_EQ(given.script, c.script);
        EXPECT_EQ(given.names, c.names);
    }
}

TEST_F(Shell, TheLimitGrowsWithTheWidth) {
    const struct {
        int columns;
        size_t limit;
    } cases[] = {{10, 131}, {40, 131}, {80, 131}, {81, 132}, {200, 251}, {1000, 1051}};
    for (const auto& c : cases) EXPECT_EQ(shell_command_limit(c.columns), c.limit) << c.columns;
}

TEST_F(Shell, RefusedExpansionsKeepThePreviousCommand) {
    const std::string long_name(140, 'n');
    const std::string previous_120(120, 'p');
    const std::string previous_200(200, 'p');
    struct Case {
        const char* what;
        std::string line;
        std::optional<ShellMemory> previous;
        std::string file;
        const char* message;
        int columns = 80;
    };
    const Case cases[] = {
        {"! before any command", "echo !", {}, "a", "No previous command to substitute for"},
        {"one byte too many", "!" + std::string(12, 'y'), stored(previous_120), "a",
         "Command too long"},
        {"! doubles past the end", "! !", stored(previous_120), "a", "Command too long"},
        {"a long name", "cat %", stored("cat x", {{4, 1}}), long_name, "Command too long"},
        {"one byte too many on a narrow screen", "!" + std::string(12, 'y'), stored(previous_120),
         "a", "Command too long", 40},
        {"one byte too many at 200 columns", "!" + std::string(52, 'y'), stored(previous_200),
         "a", "Command too long", 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        begin();
        session().screen.layout.columns = static_cast<int16_t>(c.columns);
        if (c.previous) shell() = *c.previous;
        page_file(c.file.c_str());
        const std::string text_before = shell().text;
        const size_t names_before = shell().names.size();
        bool restarted = false;
        try {
            expand_shell_command(session(), input, shell(),
                                 reinterpret_cast<const uint8_t*>(c.line.c_str()));
        } catch (const Restart&) {
            restarted = true;
        }
        EXPECT_TRUE(restarted);
        EXPECT_EQ(shell().text, text_before);
        EXPECT_EQ(shell().names.size(), names_before);
        EXPECT_EQ(console.screen, std::string("\x1b[7m") + c.message + "\x1b[0m");
        EXPECT_EQ(session().screen.message_shown, true);
    }
}

// --- running ------------------------------------------------------------------

// What the interpreter was given, as the shell split it: each argument of
// printf in brackets, written to a file (the command's own output would go to
// the test's real standard output).
class ShellRun : public Shell {
protected:
    std::string recorded() const { return record_file.contents(); }

    TempFile record_file{""};
    const std::string& record = record_file.path();
};

TEST_F(ShellRun, TypedLineWithoutSubstitutionRunsAsTyped) {
    std::string line = "printf '[\\%s]' one 'two words' > " + record;
    console.type(line + "\r");
    escape(nullptr);
    EXPECT_EQ(recorded(), "[one][two words]");
    EXPECT_EQ(console.screen, "!" + separator + prompt) << "the typed line is not shown again";
    EXPECT_EQ(console.errors.substr(console.errors.size() - 1), "\n");
    EXPECT_EQ(shell().have, true);
    EXPECT_EQ(shell().text, "printf '[%s]' one 'two words' > " + record);
}

TEST_F(ShellRun, FileNameReachesTheInterpreterAsOneWord) {
    page_file("a b;touch PWNED");
    std::string line = "printf '[\\%s]' % > " + record;
    console.type(line + "\r");
    session().screen.prompt_width = 12;  // a prompt stands before the command
    escape("next.txt");
    EXPECT_EQ(recorded(), "[a b;touch PWNED]");
    std::string shown = "!printf '[%s]' a b;touch PWNED > " + record;
    EXPECT_EQ(console.screen, "\r\x1b[K!\r\x1b[K" + shown + separator +
                                  "\x1b[7m--Leaf--(Next file: next.txt)\x1b[0m");
}

TEST_F(ShellRun, HostileNamesReachTheCommandExactly) {
    // Each name in each kind of place, run by a real /bin/sh in a directory
    // of the test's own: the command sees the name as one word, byte for
    // byte, and nothing in it is ever run.
    TempDir dir;
    const std::string cd = "cd " + dir.path().string() + " && ";
    const std::string pwned = dir / "PWNED";
    const char* hostile_names[] = {
        "$(touch PWNED)", "a b;touch PWNED", "`touch PWNED`", "'", "\"", "it's \"both\"",
        "new\nline;touch PWNED", "\\", "a\\'b\\\"c", "$HOME", "*", "-n", "${1}$1\"$@\"",
        "';touch PWNED;'", "\";touch PWNED;\"", "$(touch PWNED)'\"`touch PWNED`",
    };
    struct Place {
        const char* what;
        std::string line;      // after cd; r is the record
        std::string expected;  // with N for the name
    };
    const Place places[] = {
        {"outside quotes", "printf '[\\%s]' % > r", "[N]"},
        {"inside double quotes", "printf '[\\%s]' \"%\" > r", "[N]"},
        {"inside single quotes", "printf '[\\%s]' '%' > r", "[N]"},
        {"inside a quoted word", "printf '[\\%s]' \"<%>\" '<%>' > r", "[<N>][<N>]"},
        {"inside a command substitution", "printf '[\\%s]' \"$(printf '\\%s' \"%\")\" > r", "[N]"},
        {"in a for loop, twice", "for n in % \"%\"; do printf '[\\%s]' \"$n\"; done > r",
         "[N][N]"},
    };
    auto with_name = [](const std::string& expected, const std::string& name) {
        std::string text;
        for (char c : expected) text += c == 'N' ? name : std::string(1, c);
        return text;
    };
    for (const char* name : hostile_names) {
        for (const Place& place : places) {
            SCOPED_TRACE(std::string(place.what) + ", name " + name);
            begin();
            session().screen.layout.columns = 200;
            page_file(name);
            std::filesystem::remove(dir / "r");
            console.type(cd + place.line + "\r");
            escape(nullptr);
            EXPECT_EQ(testing::file_contents(dir / "r"), with_name(place.expected, name));
            EXPECT_FALSE(std::filesystem::exists(pwned));
        }
        // "!" brings the previous command in with its name, and the dot runs
        // the stored command again with it.
        SCOPED_TRACE(std::string("the previous command, name ") + name);
        begin();
        session().screen.layout.columns = 200;
        page_file(name);
        std::filesystem::remove(dir / "r");
        console.type(cd + "printf '[\\%s]' '%' > r\r");
        escape(nullptr);
        console.type("!; printf '[\\%s]' \"%\" >> r\r");
        escape(nullptr);
        session().repeating = 1;
        escape(nullptr);
        EXPECT_EQ(testing::file_contents(dir / "r"), with_name("[N][N]", name));
        EXPECT_FALSE(std::filesystem::exists(pwned));
    }
}

TEST_F(ShellRun, ParametersActAsTheNameWrittenInPlace) {
    // The reference: the name written into the text where "%" stood. With
    // "a_b" that is one word wherever it lands, so the shell's output is what
    // a one-word name gives; the parameter form of the name "a b" must give
    // the same output, blank for underscore. Random lines of quotes,
    // substitutions and escapes around "%" find where the reading of the
    // quoting is wrong (the name split in two, or taken literally).
    TempDir dir;
    const std::string run_in_dir =
        "cd " + dir.path().string() +
        " || exit 1; eval \"$0\" > out 2>/dev/null; echo \"[$?]\" >> out";
    auto output_of = [&](const std::string& script, const std::string& first) {
        std::filesystem::remove(dir / "out");
        EXPECT_TRUE(run_program("/bin/sh", {"/bin/sh", "-c", run_in_dir, script, first}));
        return testing::file_contents(dir / "out");
    };
    // A command substitution prints only a count of what the name gave it
    // (5 for one word, 6 when it was split), since its output, taken
    // outside quotes, is split again whatever the name.
    const char* fragments[] = {
        "%", "%", "x", "'%'", "\"%\"", "\"x'%'\"", "'\"%\"'", "${y:-%}", "\"${y:-%}\"",
        "${y:-'%'}", "\"${y:-'%'}\"", "\\'", "\\\"", "\\\\", "\"\\\"%\\\"\"",
        "$(printf '<\\%s>' % | wc -c)", "\"$(printf '<\\%s>' \"%\" | wc -c)\"",
        "\"$(printf '<\\%s>' '%' | wc -c)\"", "`printf '<\\%s>' % | wc -c`",
        "\"`printf '<\\%s>' % | wc -c`\"", "$( (printf '<\\%s>' %) | wc -c)",
        "'", "\"", "`", "\\", "(", ")", ";", "}",
    };
    constexpr int fragment_count = sizeof fragments / sizeof fragments[0];
    std::mt19937 random(20241225);
    int ran_cleanly = 0;
    constexpr int lines = 200;
    for (int i = 0; i < lines; ++i) {
        std::string line = "printf '[\\%s]'";
        const int count = 1 + static_cast<int>(random() % 5);
        for (int k = 0; k < count; ++k) {
            line += random() % 3 == 0 ? "" : " ";
            line += fragments[random() % fragment_count];
        }
        SCOPED_TRACE(line);
        begin();
        session().screen.layout.columns = 400;
        page_file("a_b");
        const auto* typed = reinterpret_cast<const uint8_t*>(line.c_str());
        ShellMemory textual;
        expand_shell_command(session(), input, textual, typed);
        page_file("a b");
        ShellMemory passed;
        expand_shell_command(session(), input, passed, typed);
        const Strings arguments = interpreter_arguments(passed);
        ASSERT_EQ(arguments.size(), passed.names.empty() ? 3u : 4u);

        std::string expected = output_of(textual.text, "");
        for (size_t at = expected.find("a_b"); at != std::string::npos;
             at = expected.find("a_b", at))
            expected[at + 1] = ' ';
        const std::string got = output_of(arguments[1], passed.names.empty() ? "" : arguments[3]);
        EXPECT_EQ(got, expected) << "script: " << arguments[1];
        if (expected.size() >= 3 && expected.substr(expected.size() - 4) == "[0]\n") ++ran_cleanly;
    }
    // Most lines are well formed, so the comparison is not between two
    // syntax errors.
    EXPECT_GT(ran_cleanly, lines / 4);
}

TEST_F(ShellRun, InterpreterGetsTheCommandThenShAndTheNames) {
    // argv: interpreter, "-c", the command, "sh" as its $0, the names. The
    // recorder is named as a POSIX shell, which a command with names needs.
    TempDir dir;
    const std::string recorder = dir / "sh";
    {
        std::ofstream out(recorder);
        out << "#!/bin/sh\nprintf '[%s]' \"$0\" \"$@\" > \"$LEAF_RECORD\"\n";
    }
    ASSERT_EQ(chmod(recorder.c_str(), 0755), 0);
    setenv("COMSPEC", recorder.c_str(), 1);
    setenv("LEAF_RECORD", record.c_str(), 1);
    page_file("x y");
    console.type(": % \"%\" '%'\r");
    escape(nullptr);
    EXPECT_EQ(recorded(), "[" + recorder + "][-c][: \"${1}\" \"${1}\" ''\"${1}\"''][sh][x y]");
    unsetenv("LEAF_RECORD");
}

TEST_F(ShellRun, ShownCommandMakesControlCharactersVisible) {
    page_file("x\x1b[2Jy");
    console.type(": %\r");
    escape(nullptr);
    EXPECT_EQ(console.screen, "!\r\x1b[K!: x^[[2Jy" + separator + prompt);
}

TEST_F(ShellRun, DotRepeatRunsTheStoredCommandWithoutReading) {
    std::string command = "printf again > " + record;
    shell() = stored(command);
    session().repeating = 1;
    escape(nullptr);  // the fake console fails the test if a key is read
    EXPECT_EQ(recorded(), "again");
    EXPECT_EQ(console.screen, "!" + command + separator + prompt);
}

TEST_F(ShellRun, KeysAndTheDotThroughTheCommandReader) {
    std::string line = "printf x >> " + record;
    // Each command after a pause: what comes at once after a Return is
    // thrown away.
    console.type("!" + line + "\r");
    console.keys.push_back(key_timeout);
    console.type(".:!!\r");
    console.keys.push_back(key_timeout);
    console.type(" ");
    const Outcome outcome = read_command(session(), input, nullptr);
    EXPECT_EQ(outcome.kind, Outcome::Kind::show);
    EXPECT_EQ(outcome.lines, 23);
    EXPECT_EQ(recorded(), "xxx") << "!, the dot, and :! with the previous command";
    EXPECT_TRUE(console.keys.empty());
}

TEST_F(ShellRun, AbandonedLineRunsNothing) {
    const char* keys[] = {"\b", "echo !\r"};
    for (const char* typed : keys) {
        begin();
        console.type(typed);
        EXPECT_THROW(shell_escape(session(), input, nullptr), Restart) << typed;
        EXPECT_EQ(shell().have, false) << typed;
        EXPECT_EQ(console.screen.find(separator), std::string::npos) << typed;
    }
}

TEST_F(ShellRun, AnInterpreterThatCannotStartIsPassedOver) {
    // With SHELL unset, /bin/sh runs the command whatever COMSPEC says.
    const char* interpreters[] = {nullptr, "", "/nonexistent/sh", "/"};
    const char* saved_shell = getenv("SHELL");
    const std::string shell = saved_shell ? saved_shell : "";
    unsetenv("SHELL");
    for (const char* interpreter : interpreters) {
        if (interpreter)
            setenv("COMSPEC", interpreter, 1);
        else
            unsetenv("COMSPEC");
        console.errors.clear();
        console.screen.clear();
        console.type("true\r");
        std::string what = interpreter ? interpreter : "(unset)";
        Outcome outcome;
        EXPECT_NO_THROW(outcome = shell_escape(session(), input, nullptr)) << what;
        EXPECT_EQ(outcome.kind, Outcome::Kind::stay) << what << ": it did not fail";
        session().screen.out.flush();
        EXPECT_EQ(console.errors, "true\n") << what << ": no exec failed";
        EXPECT_NE(console.screen.find(separator), std::string::npos) << what << ": it ran";
    }
    if (saved_shell) setenv("SHELL", shell.c_str(), 1);
}

}  // namespace
}  // namespace leaf
