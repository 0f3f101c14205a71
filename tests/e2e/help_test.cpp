// The help display in a terminal: leaf.hlp paged as a file is, with the
// prompt below its end, paging going on afterwards, the lookup through
// LIBPATH, and the message when the file cannot be read.
#include "harness.h"
#include "pager_bytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace leaf::e2e {
namespace {

using Rows = std::vector<std::string>;

std::string source_help() {
    std::ifstream in(std::string(source_dir) + "/leaf.hlp");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

Rows lines_of(const std::string& text) {
    Rows lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

int last_row(const Harness& h) { return static_cast<int>(h.used_rows().size()) - 1; }

// The help is paged as a file is: a screenful of it at a time with a prompt
// below, nothing scrolled away unseen; after its last line the input's own
// prompt stands below it, and paging goes on from where the user was.
TEST(Help, TheHelpTextIsPagedAndPagingGoesOnAfterIt) {
    const Rows help = lines_of(source_help());
    ASSERT_FALSE(help.empty());
    for (const std::string& line : help) EXPECT_LT(line.size(), 80u) << line;

    Harness h;
    h.write_file("a.txt", numbered(1, 60));
    h.start(Launch{"a.txt"}.with_env("LIBPATH", std::string(source_dir) + "/"));
    h.wait_for_key_read();
    const std::string prompt = h.standout_text(last_row(h));

    h.press({"h"});
    h.wait_for_key_read();
    // The cleared screen, the help from its first line, a screenful of it
    // and a prompt below.
    const size_t page = std::min<size_t>(help.size(), 23);
    Rows rows = h.used_rows();
    EXPECT_EQ(Rows(rows.begin(), rows.end() - 1), Rows(help.begin(), help.begin() + page));
    EXPECT_EQ(h.standout_text(last_row(h)).substr(0, 9), "--Leaf--(");
    // Space pages on through the help; after its last line the input's own
    // prompt stands below it, and every line of the help was on the screen
    // once, in order.
    for (int screenful = 0; screenful < 10 && h.standout_text(last_row(h)) != prompt; ++screenful) {
        h.press({" "});
        h.wait_for_key_read();
    }
    Rows shown = h.scrollback();
    rows = h.used_rows();
    shown.insert(shown.end(), rows.begin(), rows.end() - 1);
    EXPECT_EQ(shown, help);
    EXPECT_EQ(h.standout_text(last_row(h)), prompt);
    for (const std::string& row : h.screen()) EXPECT_EQ(row.find("line 1"), std::string::npos) << row;

    // Space goes on from where the user was: lines 24 to 46.
    h.press({" "});
    h.wait_for_key_read();
    EXPECT_EQ(h.row(last_row(h) - 23), "line 24");
    EXPECT_EQ(h.row(last_row(h) - 1), "line 46");
}

// The help, then the prompt, as the last rows, and nothing above them: the
// screen was cleared.
void expect_help_shown(const Harness& h, const Rows& help, const char* what) {
    Rows rows = h.used_rows();
    ASSERT_GE(rows.size(), help.size() + 1) << what;
    size_t first = rows.size() - 1 - help.size();
    for (size_t i = 0; i < first; ++i) EXPECT_EQ(rows[i], "") << what << ": row " << i;
    EXPECT_EQ(Rows(rows.begin() + static_cast<long>(first), rows.end() - 1), help) << what;
    EXPECT_EQ(h.standout_text(last_row(h)).substr(0, 9), "--Leaf--(") << what;
}

TEST(Help, FoundThroughLibpathOrWhereItWasInstalled) {
    const Rows help = {"HELP ONE", "HELP TWO"};
    const Rows installed = {"INSTALLED HELP"};
    const std::string long_dir = std::string(60, 'd') + "/" + std::string(60, 'e');
    struct Case {
        const char* what;
        std::string help_file;               // where leaf.hlp is written, "" for nowhere
        std::string directory;               // a directory made, "" for none
        std::optional<std::string> libpath;  // under the test directory; nullopt unsets
        bool installed;                      // the installed help file is there
        const Rows* shown;                   // the help shown, nullptr for the message
    };
    const Case cases[] = {
        {"unset: the current directory", "leaf.hlp", "", std::nullopt, true, &help},
        {"a directory ending in /", "docs/leaf.hlp", "docs", "docs/", true, &help},
        {"longer than 71 characters", long_dir + "/leaf.hlp", long_dir, long_dir + "/", true,
         &help},
        {"no / at the end: a directory all the same", "docs/leaf.hlp", "docs", "docs", false,
         &help},
        {"unset, and none here: the installed one", "", "", std::nullopt, true, &installed},
        {"a directory without the file: the installed one", "", "docs", "docs/", true,
         &installed},
        {"a directory without the file, nothing installed", "", "docs", "docs/", false, nullptr},
        {"leaf.hlp is a directory, nothing installed", "", "docs/leaf.hlp", "docs/", false,
         nullptr},
    };
    const std::string installed_file = std::string(staged_data_dir) + "/leaf.hlp";
    for (const Case& c : cases) {
        std::filesystem::remove(installed_file);
        if (c.installed) {
            std::filesystem::create_directories(staged_data_dir);
            std::ofstream(installed_file) << "INSTALLED HELP\n";
        }
        Harness h;
        h.write_file("a.txt", numbered(1, 60));
        if (!c.directory.empty()) std::filesystem::create_directories(h.path(c.directory));
        if (!c.help_file.empty()) h.write_file(c.help_file, "HELP ONE\nHELP TWO\n");
        Launch launch{"a.txt"};
        launch.with_program(staged_binary);
        if (c.libpath) launch.with_env("LIBPATH", h.dir() + "/" + *c.libpath);
        h.start(launch);
        h.wait_for_key_read();
        const std::string first_row = h.row(0);
        h.press({"h"});
        h.wait_for_key_read();
        if (c.shown) {
            expect_help_shown(h, *c.shown, c.what);
            h.press({"."});  // the dot shows it again
            h.wait_for_key_read();
            expect_help_shown(h, *c.shown, c.what);
        } else {
            EXPECT_EQ(h.standout_text(last_row(h)), "Can't open help file") << c.what;
            EXPECT_EQ(h.row(0), first_row) << c.what << ": the screen is not cleared";
            // The message stands until the next command, which works.
            h.press({"q"});
            EXPECT_EQ(h.wait_for_exit(), ExitStatus::code(0)) << c.what;
        }
    }
    std::filesystem::remove(installed_file);
}

// On a small screen the help folds at the width and comes a screenful at a
// time: every row of it is on the screen at some prompt, none scrolls away
// unseen. q leaves it for the input's prompt.
TEST(Help, PagedOnASmallScreenWithNothingUnseen) {
    const Rows help = lines_of(source_help());
    Harness h(12, 40);
    h.write_file("a.txt", numbered(1, 60));
    h.start(Launch{"a.txt"}.with_env("LIBPATH", std::string(source_dir) + "/"));
    h.wait_for_key_read();
    const std::string prompt = h.standout_text(last_row(h));
    h.press({"h"});
    h.wait_for_key_read();
    // Each help line as rows of 40 columns, as the screen folds it.
    Rows folded;
    for (const std::string& line : help) {
        if (line.empty()) folded.push_back("");
        for (size_t at = 0; at < line.size(); at += 40) {
            std::string piece = line.substr(at, 40);
            while (!piece.empty() && piece.back() == ' ') piece.pop_back();
            folded.push_back(piece);
        }
    }
    // At each prompt, whatever scrolled off the top since the last one was
    // on the screen then.
    size_t could_have_scrolled = 0;
    for (int screenful = 0; h.standout_text(last_row(h)) != prompt; ++screenful) {
        ASSERT_LT(screenful, 20) << "the help never ended";
        EXPECT_LE(h.scrollback().size(), could_have_scrolled) << "rows scrolled away unseen";
        EXPECT_EQ(h.standout_text(last_row(h)).substr(0, 9), "--Leaf--(");
        could_have_scrolled = h.scrollback().size() + h.used_rows().size() - 1;
        h.press({" "});
        h.wait_for_key_read();
    }
    EXPECT_LE(h.scrollback().size(), could_have_scrolled) << "rows scrolled away unseen";
    Rows seen = h.scrollback();
    const Rows rows = h.used_rows();
    seen.insert(seen.end(), rows.begin(), rows.end() - 1);
    EXPECT_EQ(seen, folded);
    EXPECT_EQ(h.standout_text(last_row(h)), prompt);
}

// A help file is shown as text: the escape sequences in it act on nothing,
// they are shown; q in the middle of a long help leaves it, and the break
// key there ends leaf.
TEST(Help, AHostileHelpFileIsShownInert) {
    Harness h;
    h.write_file("a.txt", numbered(1, 60));
    std::string hostile = "title \x1b]0;owned\x07 clip \x1b]52;c;cm0gLXJm\x07 bell \x07 clear \x1b[2J\n";
    hostile += numbered("help", 2, 60);
    h.write_file("leaf.hlp", hostile);
    h.start(Launch{"a.txt"}.with_env("LIBPATH", h.dir() + "/"));
    h.wait_for_key_read();
    const std::string prompt = h.standout_text(last_row(h));
    h.press({"h"});
    h.wait_for_key_read();
    EXPECT_EQ(h.row(0), "title ^[]0;owned^G clip ^[]52;c;cm0gLXJm^G bell ^G clear ^[[2J");
    EXPECT_EQ(h.row(1), "help 2");
    EXPECT_EQ(h.title_changes(), 0);
    EXPECT_EQ(h.bells(), 0);
    EXPECT_EQ(h.standout_text(23).substr(0, 9), "--Leaf--(");
    h.press({"q"});
    h.wait_for_key_read();
    EXPECT_EQ(h.standout_text(last_row(h)), prompt);
    h.press({"h", keys::ctrl_c});
    EXPECT_EQ(h.wait_for_exit(), ExitStatus::code(0));
    EXPECT_EQ(h.modes(), h.initial_modes());
}

}  // namespace
}  // namespace leaf::e2e
