// The editor key in a terminal: a stub editor found on PATH records its
// arguments, reads a line with the terminal in its normal modes and appends
// a line to the file; leaf then shows the edited file from the same line.
#include "harness.h"
#include "pager_bytes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace leaf::e2e {
namespace {

using Rows = std::vector<std::string>;

// Writes each argument in brackets to args.txt, waits for a line typed at
// the terminal, then appends a line to the file it was given last.
const std::string stub_editor =
    "#!/bin/sh\n"
    "for f; do printf '[%s]' \"$f\"; done > args.txt\n"
    "read answer\n"
    "echo \"added by the editor\" >> \"$f\"\n";

// The stub as bin/stubedit, and PATH to find it there (with an empty entry,
// which must not stand for the working directory).
Launch with_stub(Harness& h, Launch launch) {
    h.make_dir("bin");
    h.write_file("bin/stubedit", stub_editor, 0755);
    return launch.with_env("PATH", ":" + h.path("bin") + ":/usr/bin:/bin")
        .with_env("EDITOR", "stubedit")
        .without_env("VISUAL");
}

std::string prompt(const Harness& h) {
    return h.standout_text(static_cast<int>(h.used_rows().size()) - 1);
}

TEST(Editor, EditsTheFileAtTheTopLineAndShowsItAgainFromThere) {
    Harness h;
    h.write_file("a.txt", numbered(1, 60));
    h.start(with_stub(h, Launch{"a.txt"}));
    h.press({" "});  // lines 24 to 46 shown, the top of the screenful at line 24
    h.wait_for_key_read();
    ASSERT_EQ(h.row(23), "line 46");

    h.press({"v"});
    h.wait_for_tty_read();
    EXPECT_EQ(h.modes(), h.initial_modes()) << "the editor has the terminal as it was";
    EXPECT_EQ(h.read_file("args.txt"), "[+24][a.txt]");
    h.send(keys::enter);
    h.wait_for_key_read();
    EXPECT_TRUE(h.modes().pager_modes()) << h.modes();

    // A screenful from the same line, as Ctrl-L draws one, and the prompt.
    Rows expected;
    for (int i = 24; i <= 46; ++i) expected.push_back("line " + std::to_string(i));
    Rows shown = h.used_rows();
    ASSERT_EQ(shown.size(), 24u) << h.screen_text();
    EXPECT_EQ(prompt(h), shown.back());
    EXPECT_EQ(prompt(h).substr(0, 9), "--Leaf--(");
    shown.pop_back();
    EXPECT_EQ(shown, expected);

    // The file read is the edited one: the added line ends it.
    h.press({" "});
    EXPECT_EQ(h.wait_for_exit(), ExitStatus::code(0));
    Rows last = h.used_rows();
    ASSERT_GE(last.size(), 2u);
    EXPECT_EQ(last[last.size() - 2], "line 60");
    EXPECT_EQ(last.back(), "added by the editor");
    EXPECT_EQ(h.modes(), h.initial_modes());
}

// After End the top line was reached without counting the lines before it:
// it is counted for the editor.
TEST(Editor, TheTopLineAfterEndIsCounted) {
    Harness h;
    h.write_file("a.txt", numbered(1, 60));
    h.start(with_stub(h, Launch{"a.txt"}));
    h.press({keys::end});
    h.wait_for_key_read();
    ASSERT_EQ(h.row(0), "line 38");
    h.press({"v"});
    h.wait_for_tty_read();
    EXPECT_EQ(h.read_file("args.txt"), "[+38][a.txt]");
    h.send(keys::enter);
    h.wait_for_key_read();
    EXPECT_EQ(h.row(0), "line 38");
    h.press({"q"});
    EXPECT_EQ(h.wait_for_exit(), ExitStatus::code(0));
}

TEST(Editor, VisualBeforeEditorWithItsOwnArguments) {
    Harness h;
    h.write_file("a.txt", numbered(1, 60));
    h.start(with_stub(h, Launch{"a.txt"}).with_env("VISUAL", "stubedit --wait  -n"));
    h.press({"v"});
    h.wait_for_tty_read();
    EXPECT_EQ(h.read_file("args.txt"), "[--wait][-n][+1][a.txt]");
    h.send(keys::enter);
    h.wait_for_key_read();
    EXPECT_EQ(h.row(0), "line 1");
    h.press({"q"});
    EXPECT_EQ(h.wait_for_exit(), ExitStatus::code(0));
}

TEST(Editor, AtThePromptBeforeTheNextFileEditsThatFile) {
    Harness h;
    h.write_file("a.txt", numbered("a", 1, 3));
    h.write_file("b.txt", numbered("b", 1, 3));
    h.start(with_stub(h, Launch{"a.txt", "b.txt"}));
    h.wait_for_key_read();
    ASSERT_EQ(prompt(h), "--Leaf--(Next file: b.txt)");
    h.press({"v"});
    h.wait_for_tty_read();
    EXPECT_EQ(h.read_file("args.txt"), "[+1][b.txt]");
    h.send(keys::enter);
    h.wait_for_key_read();
    EXPECT_EQ(h.screen_text(), "::::::::::::::\nb.txt\n::::::::::::::\nb 1\nb 2\nb 3\n"
                               "added by the editor\n" + prompt(h) + "\n");
    EXPECT_EQ(prompt(h).substr(0, 8), "--Leaf--");
    h.press({"q"});
    EXPECT_EQ(h.wait_for_exit(), ExitStatus::code(0));
    EXPECT_EQ(h.read_file("b.txt"), numbered("b", 1, 3) + "added by the editor\n");
}

TEST(Editor, RefusedWithAMessageAndLeafGoesOn) {
    const struct {
        const char* what;
        std::optional<std::string> editor;  // EDITOR, when the stub is not the one
        bool piped;
        std::string message;
        int bells;
    } cases[] = {
        {"piped input", std::nullopt, true, "Can't edit standard input", 1},
        {"no such editor", "no-such-editor", false, "Can't start the editor", 0},
        // The stub in the working directory as well: only PATH is searched.
        {"an editor only in the working directory", "cwdedit", false, "Can't start the editor",
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Harness h;
        h.write_file("cwdedit", stub_editor, 0755);
        Launch launch = c.piped ? Launch{}.with_stdin(numbered(1, 60)) : Launch{"a.txt"};
        h.write_file("a.txt", numbered(1, 60));
        launch = with_stub(h, launch);
        if (c.editor) launch.with_env("EDITOR", *c.editor);
        h.start(launch);
        h.wait_for_key_read();
        const std::string top = h.row(0);
        h.press({"v"});
        h.wait_for_key_read();
        EXPECT_EQ(prompt(h), c.message);
        EXPECT_EQ(h.bells(), c.bells);
        EXPECT_FALSE(std::filesystem::exists(h.path("args.txt"))) << "no editor ran";
        EXPECT_EQ(h.row(0), top);
        // Paging goes on from where it was.
        h.press({" "});
        h.wait_for_key_read();
        EXPECT_EQ(h.row(23), "line 46");
        h.press({"q"});
        EXPECT_EQ(h.wait_for_exit(), ExitStatus::code(0));
        EXPECT_EQ(h.modes(), h.initial_modes());
    }
}

}  // namespace
}  // namespace leaf::e2e
