// The shell escape: the expansion of "%", "!" and backslashes, the quoting of
// file names, the refused long command, and the run through a real /bin/sh
// with the screen and the bell captured by the fake console.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "commands/command_reader.h"
#include "commands/session.h"
#include "commands/shell.h"
#include "screen/output.h"
#include "support.h"

namespace leaf {
namespace {

using testing::ConsoleGuard;
using testing::FakeConsole;
using testing::Quit;
using testing::TempFile;

const std::string prompt = "\x1b[7m--Leaf--\x1b[0m";
const std::string separator = "------------------------\n";

std::string text_of(const uint8_t* bytes) { return reinterpret_cast<const char*>(bytes); }

void store(uint8_t* buffer, const std::string& text) {
    ASSERT_LT(text.size(), static_cast<size_t>(shell_command_size));
    std::memcpy(buffer, text.c_str(), text.size() + 1);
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
    struct Case {
        const char* what;
        std::string line;
        const char* previous;  // nullptr: no command has run yet
        const char* file;      // nullptr: piped input is paged
        std::string expanded;
        int16_t substitutions;
    };
    const Case cases[] = {
        {"nothing to expand", "ls -l", nullptr, "a.txt", "ls -l", 0},
        {"plain name as it is", "cat %", nullptr, "a.txt", "cat a.txt", 1},
        {"every plain punctuation", "wc %", nullptr, "d/x-1_2+3,4:5@6.c", "wc d/x-1_2+3,4:5@6.c", 1},
        {"blank and semicolon quoted", "cat %", nullptr, "a b;touch PWNED", "cat 'a b;touch PWNED'", 1},
        {"quote inside a name", "cat %", nullptr, "it's", "cat 'it'\\''s'", 1},
        {"substitutions quoted", "cat %", nullptr, "$(id)`id`", "cat '$(id)`id`'", 1},
        {"option-looking name is plain", "cat %", nullptr, "-n", "cat -n", 1},
        {"bytes above 127 quoted", "cat %", nullptr, "caf\xc3\xa9", "cat 'caf\xc3\xa9'", 1},
        {"empty name still a word", "cat %", nullptr, "", "cat ''", 1},
        {"two names", "diff % %.orig", nullptr, "a", "diff a a.orig", 2},
        {"% stays on piped input", "cat %", nullptr, nullptr, "cat %", 0},
        {"backslash makes % literal", "echo \\%", nullptr, "a", "echo %", 0},
        {"backslash makes ! literal", "echo \\!", nullptr, "a", "echo !", 0},
        {"other backslashes stay", "echo \\n \\\\", nullptr, "a", "echo \\n \\\\", 0},
        {"backslash at the end stays", "echo \\", nullptr, "a", "echo \\", 0},
        {"backslash before a quoting one", "a\\\\%", nullptr, "f", "a\\%", 0},
        {"! is the previous command", "! -l", "ls", "a", "ls -l", 1},
        {"! twice", "!;!", "ls", "a", "ls;ls", 2},
        {"inserted text is not scanned again", "!", "echo %", "a", "echo %", 1},
        {"empty line", "", nullptr, "a", "", 0},
        {"exactly fills the buffer", "!" + std::string(11, 'y'), previous_120.c_str(), "a",
         previous_120 + std::string(11, 'y'), 1},
    };
    for (const Case& c : cases) {
        begin();
        if (c.previous) {
            shell().have = true;
            store(shell().command, c.previous);
        }
        if (c.file)
            page_file(c.file);
        else
            input.piped = true;
        uint8_t out[shell_command_size] = {};
        int16_t k = expand_shell_command(session(), input, out,
                                         reinterpret_cast<const uint8_t*>(c.line.c_str()));
        EXPECT_EQ(text_of(out), c.expanded) << c.what;
        EXPECT_EQ(k, c.substitutions) << c.what;
    }
}

TEST_F(Shell, RefusedExpansionsKeepThePreviousCommand) {
    const std::string long_name(140, 'n');
    const std::string previous_120(120, 'p');
    struct Case {
        const char* what;
        std::string line;
        const char* previous;
        std::string file;
        const char* message;
    };
    const Case cases[] = {
        {"! before any command", "echo !", nullptr, "a", "No previous command to substitute for"},
        {"one byte too many", "!" + std::string(12, 'y'), previous_120.c_str(), "a",
         "Command too long"},
        {"! doubles past the end", "! !", previous_120.c_str(), "a", "Command too long"},
        {"a long name", "cat %", "ls", long_name, "Command too long"},
        // 131 bytes as it is, 133 in quotes.
        {"quoting makes it too long", "cat %", "ls", std::string(126, 'q') + " ", "Command too long"},
    };
    for (const Case& c : cases) {
        begin();
        if (c.previous) {
            shell().have = true;
            store(shell().command, c.previous);
        }
        page_file(c.file.c_str());
        std::string before = text_of(shell().command);
        bool restarted = false;
        try {
            expand_shell_command(session(), input, shell().command,
                                 reinterpret_cast<const uint8_t*>(c.line.c_str()));
        } catch (const Restart&) {
            restarted = true;
        }
        EXPECT_TRUE(restarted) << c.what;
        EXPECT_EQ(text_of(shell().command), before) << c.what;
        EXPECT_EQ(console.screen, std::string("\x1b[7m") + c.message + "\x1b[0m") << c.what;
        EXPECT_EQ(session().screen.message_shown, true) << c.what;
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
    EXPECT_EQ(text_of(shell().command), "printf '[%s]' one 'two words' > " + record);
}

TEST_F(ShellRun, FileNameReachesTheInterpreterAsOneWord) {
    page_file("a b;touch PWNED");
    std::string line = "printf '[\\%s]' % > " + record;
    console.type(line + "\r");
    session().screen.prompt_width = 12;  // a prompt stands before the command
    escape("next.txt");
    EXPECT_EQ(recorded(), "[a b;touch PWNED]");
    std::string shown = "!printf '[%s]' 'a b;touch PWNED' > " + record;
    EXPECT_EQ(console.screen, "\r\x1b[K!\r\x1b[K" + shown + separator +
                                  "\x1b[7m--Leaf--(Next file: next.txt)\x1b[0m");
}

TEST_F(ShellRun, ShownCommandMakesControlCharactersVisible) {
    page_file("x\x1b[2Jy");
    console.type(": %\r");
    escape(nullptr);
    EXPECT_EQ(console.screen, "!\r\x1b[K!: 'x^[[2Jy'" + separator + prompt);
}

TEST_F(ShellRun, DotRepeatRunsTheStoredCommandWithoutReading) {
    std::string command = "printf again > " + record;
    store(shell().command, command);
    shell().have = true;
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
