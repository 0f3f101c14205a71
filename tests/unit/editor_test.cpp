// The editor key: the editor's command line from VISUAL and EDITOR, the run
// through a stub editor that records its arguments and changes the file, the
// file read again and positioned, and the refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "commands/command_reader.h"
#include "commands/editor.h"
#include "commands/session.h"
#include "platform/system.h"
#include "support.h"

namespace leaf {
namespace {

using testing::ConsoleGuard;
using testing::FakeConsole;
using testing::TempDir;
using Strings = std::vector<std::string>;

const std::string clear = "\x1b[2J\x1b[H\r";

// VISUAL and EDITOR as a case sets them, and as they were afterwards.
class EditorVariables {
public:
    EditorVariables() {
        for (int i = 0; i < 2; ++i) {
            const char* value = std::getenv(names_[i]);
            if (value) saved_[i] = value;
        }
    }
    ~EditorVariables() {
        for (int i = 0; i < 2; ++i) set(names_[i], saved_[i]);
    }
    EditorVariables(const EditorVariables&) = delete;
    EditorVariables& operator=(const EditorVariables&) = delete;

    void set(const char* name, const std::optional<std::string>& value) {
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }

private:
    const char* names_[2] = {"VISUAL", "EDITOR"};
    std::optional<std::string> saved_[2];
};

TEST(EditorCommand, FromTheVariablesSplitAtBlanks) {
    EditorVariables variables;
    const struct {
        const char* what;
        std::optional<std::string> visual;
        std::optional<std::string> editor;
        const char* name;
        int64_t line;
        Strings command;
    } cases[] = {
        {"neither set: vi", std::nullopt, std::nullopt, "a.txt", 1, {"vi", "+1", "a.txt"}},
        {"EDITOR", std::nullopt, "nano", "a.txt", 7, {"nano", "+7", "a.txt"}},
        {"VISUAL before EDITOR", "vim", "nano", "a.txt", 7, {"vim", "+7", "a.txt"}},
        {"an empty VISUAL is passed over", "", "nano", "a.txt", 2, {"nano", "+2", "a.txt"}},
        {"so is a blank one", " \t ", "nano", "a.txt", 2, {"nano", "+2", "a.txt"}},
        {"words at blanks and tabs", "  emacs  -nw\t--quick ", std::nullopt, "d/b.c", 30,
         {"emacs", "-nw", "--quick", "+30", "d/b.c"}},
        {"no quoting: quotes are bytes", "ed 'a b' \"$X\" $(x)", std::nullopt, "a", 1,
         {"ed", "'a", "b'", "\"$X\"", "$(x)", "+1", "a"}},
        {"a name with blanks stays one argument", std::nullopt, "vi", "a b;c", 1,
         {"vi", "+1", "a b;c"}},
        {"a name like an option", std::nullopt, "vi", "-R", 1, {"vi", "+1", "./-R"}},
        {"a name like a command", std::nullopt, "vi", "+q", 1, {"vi", "+1", "./+q"}},
        {"an absolute name as it is", std::nullopt, "vi", "/tmp/-x", 1,
         {"vi", "+1", "/tmp/-x"}},
        {"a large line number", std::nullopt, "vi", "a", 3000000000, {"vi", "+3000000000", "a"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        variables.set("VISUAL", c.visual);
        variables.set("EDITOR", c.editor);
        EXPECT_EQ(editor_command(c.name, c.line), c.command);
    }
}

// A stub editor that writes each argument in brackets to the file "args" of
// the directory and runs what the case asks for on the file, the last
// argument ("$f").
class EditFile : public ::testing::Test {
protected:
    void SetUp() override {
        variables.set("EDITOR", std::nullopt);
        session().pages.page_lines = 5;
        session().pages.page_set = true;  // whatever the test's own terminal says
    }
    void TearDown() override { close_input(); }

    Session& session() { return guard.session(); }
    std::string path(const char* name) const { return dir / name; }

    // The file holds numbered lines; it is the current file, open at its
    // start with the screen's top at line top (from 0) and the reader past it.
    void page(const std::string& text, int64_t top) {
        close_input();
        std::ofstream(path("file.txt"), std::ios::binary) << text;
        name = path("file.txt");
        names[0] = name.c_str();
        session().files.names = names;
        session().files.count = 1;
        session().files.index = 0;
        input->reader.begin(open_read(name.c_str()));
        input->size = static_cast<int64_t>(text.size());
        input->reader.skip_lines(top);
        input->screen_start = input->reader.position();
        input->reader.skip_lines(5);
    }
    void close_input() { input->reader.close(); }

    // The stub as VISUAL, then what it does to "$f".
    void stub(const std::string& action) {
        std::ofstream(path("stub"))
            << "#!/bin/sh\nfor f; do printf '[%s]' \"$f\"; done > '" << path("args") << "'\n"
            << action << "\n";
        ASSERT_EQ(chmod(path("stub").c_str(), 0755), 0);
        variables.set("VISUAL", path("stub"));
    }
    std::string args() const { return testing::file_contents(dir / "args"); }

    // The lines first to last, numbered from 1.
    static std::string numbered(int first, int last) {
        std::string text;
        for (int i = first; i <= last; ++i) text += "line " + std::to_string(i) + "\n";
        return text;
    }

    EditorVariables variables;
    TempDir dir;
    FakeConsole console;
    ConsoleGuard guard{console};
    testing::TempInput input{""};  // its reader is begun on the test's file instead
    std::string name;
    const char* names[1] = {};
};

TEST_F(EditFile, RunsTheEditorAtTheTopLineAndShowsTheFileAgainFromIt) {
    page(numbered(1, 20), 7);
    stub("printf 'added\\n' >> \"$f\"");
    session().screen.prompt_width = 10;  // the prompt stands
    const Outcome outcome = edit_file(session(), *input);
    EXPECT_EQ(args(), "[+8][" + name + "]");
    EXPECT_EQ(outcome.kind, Outcome::Kind::show);
    EXPECT_EQ(outcome.lines, 5);
    // The prompt erased before the editor ran, the screen cleared after it.
    session().screen.out.flush();
    EXPECT_EQ(console.screen, "\r\x1b[K" + clear);
    EXPECT_EQ(input->reader.position().line, 7);
    EXPECT_EQ(input->reader.next(), 'l');
    EXPECT_EQ(input->size, static_cast<int64_t>(numbered(1, 20).size() + 6)) << "measured again";
    EXPECT_TRUE(session().stay_at_end) << "a prompt even if the screenful reaches the end";
    // The file read is the edited one.
    input->reader.skip_lines(20);
    EXPECT_EQ(input->reader.position().offset, input->size);
}

TEST_F(EditFile, ReadsTheFileThatNowHasTheName) {
    // The editor writes a new file and renames it over the old one: the
    // input is the new file, not the old one still open.
    page(numbered(1, 20), 3);
    stub("printf 'new 1\\nnew 2\\nnew 3\\nnew 4\\nnew 5\\nnew 6\\n' > \"$f.new\" && "
         "mv \"$f.new\" \"$f\"");
    edit_file(session(), *input);
    EXPECT_EQ(input->reader.position().line, 3);
    std::string rest;
    for (int c = input->reader.next(); c != end_of_input; c = input->reader.next())
        rest += static_cast<char>(c);
    EXPECT_EQ(rest, "new 4\nnew 5\nnew 6\n");
    EXPECT_EQ(input->text_start, (TextPosition{0, 0}));
    EXPECT_EQ(input->search_mark, (TextPosition{0, 0})) << "no place in the old text is kept";
}

TEST_F(EditFile, AFileNowTooShortShowsItsLastScreenful) {
    const struct {
        const char* what;
        std::string content;
        int64_t top_line;  // where the screenful starts afterwards
    } cases[] = {
        {"fewer lines than the top", numbered(1, 8), 3},
        {"exactly as many", numbered(1, 12), 7},
        {"empty", "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        close_input();
        page(numbered(1, 20), 12);
        std::ofstream(path("replacement"), std::ios::binary) << c.content;
        stub("cp '" + path("replacement") + "' \"$f\"");
        const Outcome outcome = edit_file(session(), *input);
        EXPECT_EQ(outcome.kind, Outcome::Kind::show);
        EXPECT_EQ(input->reader.position().line, c.top_line);
        EXPECT_TRUE(session().stay_at_end);
    }
}

TEST_F(EditFile, ALeadingFormFeedIsPassedAsAtTheFirstOpen) {
    page(numbered(1, 20), 2);
    stub("printf '\\r\\f' > \"$f\"; printf 'a\\nb\\nc\\nd\\n' >> \"$f\"");
    edit_file(session(), *input);
    EXPECT_EQ(input->text_start, (TextPosition{2, 0}));
    EXPECT_EQ(input->reader.position(), (TextPosition{6, 2}));
    EXPECT_EQ(input->reader.next(), 'c');
}

TEST_F(EditFile, RefusalsLeaveTheInputAsItWas) {
    const struct {
        const char* what;
        const char* action;      // nullptr: VISUAL names no program
        bool piped;
        std::string message;
        int bells;
    } cases[] = {
        {"piped input", "", true, "Can't edit standard input", 1},
        {"no editor", nullptr, false, "Can't start the editor", 0},
        {"the file removed", "rm \"$f\"", false,
         "Can't read the file again: No such file or directory", 0},
        {"a directory in its place", "rm \"$f\" && mkdir \"$f\"", false,
         "Can't read the file again: it is a directory", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        guard.reset();
        session().pages.page_lines = 5;
        session().pages.page_set = true;
        std::filesystem::remove_all(path("file.txt"));
        std::filesystem::remove(path("args"));
        close_input();
        page(numbered(1, 20), 4);
        input->piped = c.piped;
        if (c.action)
            stub(c.action);
        else
            variables.set("VISUAL", path("no-such-editor"));
        const TextPosition here = input->reader.position();
        const int fd = input->reader.fd();
        EXPECT_THROW(edit_file(session(), *input), Restart);
        EXPECT_EQ(console.screen.substr(console.screen.rfind("\x1b[7m")),
                  "\x1b[7m" + c.message + "\x1b[0m");
        EXPECT_TRUE(session().screen.message_shown);
        EXPECT_EQ(std::count(console.errors.begin(), console.errors.end(), '\a'), c.bells);
        EXPECT_EQ(input->reader.fd(), fd);
        EXPECT_EQ(input->reader.position(), here);
        EXPECT_EQ(input->screen_start.line, 4);
        EXPECT_EQ(std::filesystem::exists(path("args")), c.action && !c.piped)
            << "the editor runs only on a named file";
    }
}

TEST_F(EditFile, TheKeyThroughTheCommandReader) {
    page(numbered(1, 20), 0);
    stub("");
    console.type("v");
    const Outcome outcome = read_command(session(), *input, nullptr);
    EXPECT_EQ(outcome.kind, Outcome::Kind::show);
    EXPECT_EQ(args(), "[+1][" + name + "]");
    EXPECT_EQ(session().last.key, 'v') << "the dot repeats it";
}

}  // namespace
}  // namespace leaf
