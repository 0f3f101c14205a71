// The search of the real leaf in a terminal: / with its line editor, n, the
// count and the dot, the apostrophe, the messages; and the +/pattern start on
// a file, on piped input and with output redirected.
#include "harness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace leaf::e2e {
namespace {

// "row 1" to "row 200"; every tenth row also says "ten".
std::string row_text(int i) { return "row " + std::to_string(i) + (i % 10 == 0 ? " ten" : ""); }

std::string rows_text() {
    std::string text;
    for (int i = 1; i <= 200; ++i) text += row_text(i) + "\n";
    return text;
}

const std::string prompt_start = "--Leaf--(";

// The bottom line in use: row 23 under the first screenful, row 24 once the
// screen has scrolled.
int prompt_row(const Harness& h) { return h.cursor().row; }
std::string prompt_line(const Harness& h) { return h.row(prompt_row(h)); }
std::string standout_line(const Harness& h) { return h.standout_text(prompt_row(h)); }

// The screenful on display: the file's rows first to first + 22 on screen
// rows 1 to 23, above them on row 0 what came before, the prompt below.
void expect_screenful_from(const Harness& h, int first, const std::string& above) {
    EXPECT_EQ(h.row(0), above);
    for (int i = 0; i < 23; ++i)
        ASSERT_EQ(h.row(1 + i), row_text(first + i)) << "screen row " << 1 + i;
    EXPECT_EQ(h.standout_text(24).rfind("--Leaf--", 0), 0u) << h.row(24);
}

// leaf rows.txt, waiting at the prompt after the first screenful.
void start_on_rows(Harness& h) {
    h.write_file("rows.txt", rows_text());
    h.start({"rows.txt"});
    h.wait_for_key_read();
}

class SearchE2e : public ::testing::Test {
protected:
    void start() { start_on_rows(h); }
    Harness h;
};

TEST_F(SearchE2e, SlashEchoesAndShowsTheMatchUnderTwoLinesOfContext) {
    start();
    h.press({"/", "t", "e", "n"});
    h.wait_for_key_read();
    EXPECT_EQ(prompt_line(h), "/ten");
    EXPECT_FALSE(h.standout(prompt_row(h), 0));
    h.mark();
    h.send(keys::enter);
    h.wait_for_key_read();
    // The search reads on from row 24, the first row not yet shown.
    expect_screenful_from(h, 28, "...skipping");
    EXPECT_EQ(h.written_since_mark().rfind("\r\n...skipping\n\rrow 28", 0), 0u)
        << h.written_since_mark();
}

TEST_F(SearchE2e, NearMatchNeedsNoSkipMessage) {
    start();
    h.press({"/", "^row 25$", keys::enter});
    h.wait_for_key_read();
    // Row 25 is the second row read: the screenful starts with row 24,
    // written over the prompt line below row 23.
    expect_screenful_from(h, 24, "row 23");
}

TEST_F(SearchE2e, NotFoundStandsInPlaceOfThePromptAndTheNextKeyReadsOn) {
    start();
    const std::vector<std::string> before = h.screen();
    h.press({"/", "nowhere", keys::enter});
    h.wait_for_key_read();
    EXPECT_EQ(standout_line(h), "Pattern not found");
    EXPECT_EQ(prompt_row(h), 23);
    for (int i = 0; i < 23; ++i) EXPECT_EQ(h.row(i), before[static_cast<size_t>(i)]);
    // No new prompt: the space shows the next screenful from where the
    // search began.
    h.mark();
    h.press({" "});
    h.wait_for_key_read();
    EXPECT_EQ(h.written_since_mark().rfind("\rrow 24\x1b[K\n", 0), 0u) << h.written_since_mark();
    expect_screenful_from(h, 24, "row 23");
}

TEST_F(SearchE2e, BackAfterAFailedSearchGoesToWhereItBegan) {
    start();
    h.press({" ", "/", "nowhere", keys::enter});
    h.wait_for_key_read();
    EXPECT_EQ(standout_line(h), "Pattern not found");
    h.press({"'"});
    h.wait_for_key_read();
    expect_screenful_from(h, 47, "");
    EXPECT_EQ(h.scrollback().back(), "***Back***");
}

// A search waiting for piped input that never ends is left by the break key.
TEST(SearchBreak, BreakKeyEndsASearchOfEndlessInput) {
    Harness h;
    h.start(Launch{}.with_stdin(rows_text(), true));
    h.wait_for_key_read();
    h.press({"/", "nowhere", keys::enter});
    h.send(keys::ctrl_c);
    EXPECT_EQ(h.wait_for_exit(), ExitStatus::code(0));
    EXPECT_EQ(h.modes(), h.initial_modes());
}

TEST_F(SearchE2e, EachRefusedPatternShowsItsMessage) {
    struct Case {
        std::vector<std::string> keys;
        const char* message;
    };
    const Case cases[] = {
        {{"n"}, "No previous regular expression"},
        {{"/", keys::enter}, "No previous regular expression"},
        {{"/", "\\(a", keys::enter}, "unmatched \\("},
        {{"/", "a\\)", keys::enter}, "unmatched \\)"},
        {{"/", "[a", keys::enter}, "missing ]"},
        {{"/", "\\(\\(\\(\\(\\(\\(\\(\\(\\(\\(", keys::enter}, "too many \\(\\) pairs"},
        {{"/", "a\\", keys::enter}, "trailing \\"},
        {{"/", "[ -~][ -~][ -~][ -~][ -~][ -~]", keys::enter}, "Regular expression too long"},
        {{"/", "[a-za-za-za-za-za-za-za-za-za-za-z]", keys::enter}, "too many [] members"},
    };
    for (const Case& c : cases) {
        Harness each;
        start_on_rows(each);
        each.press(c.keys);
        each.wait_for_key_read();
        EXPECT_EQ(standout_line(each), c.message);
        EXPECT_EQ(each.row(22), "row 23") << c.message << ": nothing was shown";
        // The input did not move: the next screenful starts at row 24.
        each.press({" "});
        each.wait_for_key_read();
        expect_screenful_from(each, 24, "row 23");
    }
}

TEST_F(SearchE2e, NextCountDotAndBack) {
    start();
    h.press({"/", "ten", keys::enter});
    h.wait_for_key_read();
    expect_screenful_from(h, 28, "...skipping");

    // n reads on after the screenful: rows 51 to 60.
    h.press({"n"});
    h.wait_for_key_read();
    expect_screenful_from(h, 58, "...skipping");

    // 3/ten: from row 81, the third match is row 110.
    h.press({"3", "/", "ten", keys::enter});
    h.wait_for_key_read();
    expect_screenful_from(h, 108, "...skipping");

    // The dot searches again with the same count, asking for nothing.
    h.mark();
    h.press({"."});
    h.wait_for_key_read();
    expect_screenful_from(h, 158, "...skipping");
    EXPECT_EQ(h.written_since_mark().rfind("\r\x1b[K/\r\n...skipping\n\rrow 158\n", 0), 0u)
        << "no pattern asked for: " << h.written_since_mark().substr(0, 40);

    // The apostrophe returns to where that search began: row 131, under the
    // message and an empty line.
    h.press({"'"});
    h.wait_for_key_read();
    expect_screenful_from(h, 131, "");
    EXPECT_EQ(h.scrollback().back(), "***Back***");
}

TEST_F(SearchE2e, LineEditorInThePattern) {
    struct Case {
        const char* name;
        std::vector<std::string> keys;
        std::string echo;  // the prompt line before Return
        int first;         // the screenful's first row after Return
    };
    const Case cases[] = {
        // The erase key moves back; what is typed next overwrites.
        {"erase", {"/", "tex", "\x7f", "n"}, "/ten", 28},
        {"Backspace", {"/", "tex", keys::backspace, "n"}, "/ten", 28},
        {"cancel", {"/", "row", keys::esc, "ten"}, "/ten", 28},
    };
    for (const Case& c : cases) {
        Harness each;
        start_on_rows(each);
        each.press(c.keys);
        each.wait_for_key_read();
        EXPECT_EQ(prompt_line(each), c.echo) << c.name;
        each.press({keys::enter});
        each.wait_for_key_read();
        EXPECT_EQ(each.row(1), row_text(c.first)) << c.name;
    }
}

TEST_F(SearchE2e, ControlCharactersEchoInTwoColumns) {
    start();
    h.press({"/", "a", ctrl('a'), "b"});
    h.wait_for_key_read();
    EXPECT_EQ(prompt_line(h), "/a^Ab");
    h.press({keys::backspace, keys::backspace, "c", keys::enter});
    h.wait_for_key_read();
    // One erase took the b, the next the two columns of ^A: the pattern is "ac".
    EXPECT_EQ(standout_line(h), "Pattern not found");
}

TEST_F(SearchE2e, BackspaceOnAnEmptyPatternAbandonsTheSearch) {
    start();
    h.press({"/", "x", keys::backspace, keys::backspace});
    h.wait_for_key_read();
    EXPECT_EQ(standout_line(h).rfind(prompt_start, 0), 0u) << prompt_line(h);
    EXPECT_EQ(h.row(22), "row 23");
}

TEST_F(SearchE2e, LineTooLong) {
    // 76 characters are accepted; 77 and Return are refused; the 78th is
    // refused as soon as it is typed.
    struct Case {
        int length;
        bool with_return;
        const char* shown;
    };
    const Case cases[] = {
        {76, true, "Pattern not found"},
        {77, true, "Line too long"},
        {78, false, "Line too long"},
    };
    for (const Case& c : cases) {
        Harness each;
        start_on_rows(each);
        std::vector<std::string> keys{"/", std::string(static_cast<size_t>(c.length - 1), 'x')};
        keys.push_back("x");
        if (c.with_return) keys.push_back(keys::enter);
        each.press(keys);
        each.wait_for_key_read();
        EXPECT_EQ(standout_line(each), c.shown) << c.length;
    }
}

TEST(SearchStart, PatternOnTheFirstFile) {
    Harness h;
    h.write_file("rows.txt", rows_text());
    h.start({"+/ten", "rows.txt"});
    h.wait_for_key_read();
    expect_screenful_from(h, 8, "...skipping");
    EXPECT_EQ(h.written().rfind("\n...skipping\nrow 8\n", 0), 0u) << h.written().substr(0, 40);
}

TEST(SearchStart, PatternNotFoundOnTheFirstFileLeavesItAtTheStart) {
    Harness h;
    h.write_file("rows.txt", rows_text());
    h.start({"+/nowhere", "rows.txt"});
    h.wait_for_key_read();
    EXPECT_EQ(standout_line(h), "Pattern not found");
    h.press({" "});
    h.wait_for_key_read();
    EXPECT_EQ(h.row(1), "row 2") << "the file is shown from its start";
}

TEST(SearchStart, PatternWithOutputRedirected) {
    Harness h;
    h.write_file("rows.txt", rows_text());
    h.start(Launch{"+/ten", "rows.txt"}.with_stdout_file("out.txt"));
    EXPECT_EQ(h.wait_for_exit(), ExitStatus::code(0));
    const std::string text = rows_text();
    EXPECT_EQ(h.read_file("out.txt"), "\n...skipping\n" + text.substr(text.find("row 8\n")));
}

TEST(SearchStart, PatternOnPipedInputShowsTheMatchAndPagesOn) {
    Harness h;
    h.start(Launch{"+/ten"}.with_stdin(rows_text()));
    h.wait_for_key_read();
    // The match is shown on its own, and the screenful goes on after it.
    EXPECT_EQ(h.written().rfind("\n...skipping\nrow 10 ten\nrow 11\n", 0), 0u)
        << h.written().substr(0, 40);
    expect_screenful_from(h, 11, "row 10 ten");
    EXPECT_EQ(h.scrollback().back(), "...skipping");
    EXPECT_EQ(standout_line(h), "--Leaf--") << "no percentage on piped input";
}

TEST(SearchStart, PatternNotFoundOnPipedInputTellsAndQuits) {
    Harness h;
    h.start(Launch{"+/nowhere"}.with_stdin(rows_text()));
    EXPECT_EQ(h.wait_for_exit(), ExitStatus::code(0));
    EXPECT_NE(h.screen_text().find("\nPattern not found\n"), std::string::npos) << h.screen_text();
    EXPECT_EQ(h.written().find("row"), std::string::npos) << "nothing of the input is shown";
    EXPECT_EQ(h.modes(), h.initial_modes());
}

TEST(SearchStart, RefusedPatternOnPipedInputHandsOverToTheCommandReader) {
    Harness h;
    h.start(Launch{"+/\\("}.with_stdin(rows_text()));
    h.wait_for_key_read();
    EXPECT_EQ(standout_line(h), "unmatched \\(");
    EXPECT_EQ(h.written().find("row"), std::string::npos) << "nothing shown before the command";
    h.press({" "});
    h.wait_for_key_read();
    EXPECT_EQ(h.row(0), "row 1");
    EXPECT_EQ(h.row(22), "row 23");
    EXPECT_EQ(standout_line(h), "--Leaf--");
}

}  // namespace
}  // namespace leaf::e2e
