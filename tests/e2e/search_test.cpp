// The search of the real leaf in a terminal: / with its line editor, n, the
// count and the dot, the apostrophe, the messages, the case options; lines
// tested whole however long; and the +/pattern start on a file, on piped
// input and with output redirected, whatever the pattern's length, its
// failures leaving the copy whole.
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

// A search waiting for piped input that never ends is cancelled by the
// break key: leaf stands where it stood, at its prompt, and quits there.
TEST(SearchBreak, BreakKeyCancelsASearchOfEndlessInput) {
    Harness h;
    h.start(Launch{}.with_stdin(rows_text(), true));
    h.wait_for_key_read();
    h.press({"/", "nowhere", keys::enter});
    h.wait_for_pipe_read();
    h.send(keys::ctrl_c);
    ASSERT_FALSE(h.wait_for_key_read_or_exit()) << "the break key ended the search and leaf";
    EXPECT_EQ(standout_line(h), "--Leaf--");
    EXPECT_EQ(h.row(22), "row 23") << "the screen as it was";
    h.press({" "});
    h.wait_for_key_read();
    EXPECT_EQ(h.row(23), "row 46") << "paging goes on from where it stood";
    h.press({keys::ctrl_c});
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
        // Reached at once; the input stays where the search began.
        {{"/", "\\1", keys::enter}, "Regular expression botch"},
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

// Piped input is kept as it is read: the start-up search finds on it as on
// a file.
TEST(SearchStart, PatternOnPipedInputStartsTwoLinesAboveTheMatch) {
    Harness h;
    h.start(Launch{"+/ten"}.with_stdin(rows_text()));
    h.wait_for_key_read();
    // The match is drawn in standout.
    EXPECT_EQ(h.written().rfind("\n...skipping\nrow 8\nrow 9\nrow 10 \x1b[7mten\x1b[27m\n", 0), 0u)
        << h.written().substr(0, 40);
    EXPECT_EQ(h.row(24 - 23), "row 8") << h.screen_text();
    EXPECT_EQ(standout_line(h), "--Leaf--") << "no percentage on piped input";
}

TEST(SearchStart, PatternNotFoundOnPipedInputStaysAtItsStart) {
    Harness h;
    h.start(Launch{"+/nowhere"}.with_stdin(rows_text()));
    h.wait_for_key_read();
    EXPECT_EQ(standout_line(h), "Pattern not found");
    EXPECT_EQ(h.written().find("row"), std::string::npos) << "nothing of the input is shown";
    h.press({" "});
    h.wait_for_key_read();
    EXPECT_EQ(h.row(0), "row 1") << "the input from its start";
    EXPECT_EQ(h.row(22), "row 23");
    h.press({"q"});
    EXPECT_EQ(h.wait_for_exit(), ExitStatus::code(0));
}

// Piped input that cannot be kept (no temporary file can be made) is read
// once: the match is shown on its own and the screenful goes on after it,
// and a pattern not found ends leaf.
TEST(SearchStart, PatternOnPipedInputNotKeptShowsTheMatchAndPagesOn) {
    Harness h;
    h.start(Launch{"+/ten"}.with_stdin(rows_text()).with_env("TMPDIR", "/nonexistent/leaf"));
    h.wait_for_key_read();
    EXPECT_EQ(h.written().rfind("\n...skipping\nrow 10 ten\nrow 11\n", 0), 0u)
        << h.written().substr(0, 40);
    EXPECT_EQ(h.row(0), "row 10 ten");
    for (int i = 0; i < 23; ++i) EXPECT_EQ(h.row(1 + i), row_text(11 + i)) << "screen row " << 1 + i;
    EXPECT_EQ(h.scrollback().back(), "...skipping");
    EXPECT_EQ(standout_line(h), "Can't keep the input: no going back") << "in place of the prompt";
}

TEST(SearchStart, PatternNotFoundOnPipedInputNotKeptTellsAndQuits) {
    Harness h;
    h.start(Launch{"+/nowhere"}.with_stdin(rows_text()).with_env("TMPDIR", "/nonexistent/leaf"));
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

// The case options reach the search, typed or at the start: -i ignores case
// in a pattern without capitals, -I in every pattern.
TEST(SearchCase, TheOptionsChooseHowLettersMatch) {
    std::string text;
    for (int i = 1; i <= 60; ++i) text += (i == 30 ? "row 30 NEEDLE" : row_text(i)) + "\n";
    struct Case {
        std::vector<std::string> options;
        const char* pattern;
        bool found;
    };
    const Case cases[] = {
        {{}, "needle", false},          {{"-i"}, "needle", true},  {{"-i"}, "Needle", false},
        {{"-I"}, "Needle", true},       {{"-I"}, "[n]Eedle", true}, {{"-i", "-I"}, "nEEDLE", true},
    };
    for (const Case& c : cases) {
        for (int typed = 0; typed < 2; ++typed) {
            std::string name;
            for (const std::string& option : c.options) name += option + " ";
            SCOPED_TRACE(name + c.pattern + (typed ? ", typed" : ", at the start"));
            Harness h;
            h.write_file("rows.txt", text);
            std::vector<std::string> args = c.options;
            if (!typed) args.push_back(std::string("+/") + c.pattern);
            args.push_back("rows.txt");
            h.start(Launch(args));
            if (typed) h.press({"/", c.pattern, keys::enter});
            h.wait_for_key_read();
            if (c.found) {
                EXPECT_EQ(h.row(3), "row 30 NEEDLE") << h.screen_text();
            } else {
                EXPECT_EQ(standout_line(h), "Pattern not found");
            }
        }
    }
}

// ---- Whole lines ------------------------------------------------------------

// "row 1" to "row 30", the given line (without a line feed when last), then
// "row 32" to "row 60" unless last.
std::string rows_around(const std::string& line, bool last = false) {
    std::string text;
    for (int i = 1; i <= 30; ++i) text += row_text(i) + "\n";
    if (last) return text + line;
    text += line + "\n";
    for (int i = 32; i <= 60; ++i) text += row_text(i) + "\n";
    return text;
}

// The screen rows a line of printable bytes folds into.
std::vector<std::string> folded(const std::string& line) {
    std::vector<std::string> rows;
    for (size_t at = 0; at < line.size(); at += screen_columns)
        rows.push_back(line.substr(at, screen_columns));
    return rows;
}

// The screen rows from first on hold these texts.
void expect_rows(const Harness& h, int first, const std::vector<std::string>& texts) {
    for (size_t i = 0; i < texts.size(); ++i)
        EXPECT_EQ(h.row(first + static_cast<int>(i)), texts[i]) << "screen row " << first + i;
}

TEST(SearchWholeLines, AMatchAtByte300OfALongLineIsFound) {
    const std::string long_line = std::string(300, 'a') + "needle";
    Harness h;
    h.write_file("long.txt", rows_around(long_line));
    h.start({"long.txt"});
    h.wait_for_key_read();
    h.press({"/", "needle", keys::enter});
    h.wait_for_key_read();
    // The search reads on from row 24; the long line is the eighth line read,
    // so the screenful starts two lines above it.
    EXPECT_EQ(h.row(0), "...skipping");
    expect_rows(h, 1, {row_text(29), row_text(30)});
    expect_rows(h, 3, folded(long_line));
    expect_rows(h, 7, {row_text(32), row_text(33)});
}

// ^ holds only at the real start of a line and $ only at its real end, and
// a match past the 255th byte is found (lines were once cut into pieces of
// 255 bytes, each tested as a line of its own).
TEST(SearchWholeLines, AnchorsHoldOnlyAtTheRealEnds) {
    struct Case {
        const char* name;
        std::string pattern;
        std::vector<std::string> lines;
        std::vector<std::string> rows;  // the screen from row 0; empty: not found
    };
    // Lines enough after the case's own for a prompt after the first screenful.
    std::string padding;
    for (int i = 1; i <= 30; ++i) padding += "more\n";
    const std::string a255(255, 'a');
    const std::string needle_line = std::string(250, 'a') + "needle";
    const Case cases[] = {
        {"a$ is not the end of 255 a", "a$", {a255 + "zz", "row 2", "row 3", "ba", "row 5"},
         {"...skipping", "row 2", "row 3", "ba", "row 5"}},
        {"^z is not the start of the bytes after 255", "^z", {a255 + "zz", "row 2"}, {}},
        {"needle after 250 a", "needle", {"row 1", needle_line, "row 3"},
         {"row 1", needle_line.substr(0, 80), needle_line.substr(80, 80),
          needle_line.substr(160, 80), needle_line.substr(240), "row 3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text;
        for (const std::string& line : c.lines) text += line + "\n";
        text += padding;
        Harness h;
        h.write_file("lines.txt", text);
        h.start({"+/" + c.pattern, "lines.txt"});
        h.wait_for_key_read();
        if (c.rows.empty()) {
            EXPECT_EQ(standout_line(h), "Pattern not found");
            EXPECT_EQ(h.written().find("zz"), std::string::npos) << "nothing shown yet";
        } else {
            expect_rows(h, 0, c.rows);
        }
    }
}

// Several MiB without a line feed are one line, searched to its end.
TEST(SearchWholeLines, ALineOfSeveralMiBWithoutALineFeed) {
    const std::string huge = std::string(5 << 20, 'x') + "needle";
    {
        SCOPED_TRACE("found at its end");
        Harness h;
        h.write_file("huge.txt", rows_around(huge, true));
        h.start({"huge.txt"});
        h.wait_for_key_read();
        h.press({"/", "needle$", keys::enter});
        h.wait_for_key_read();
        EXPECT_EQ(h.row(0), "...skipping");
        expect_rows(h, 1, {row_text(29), row_text(30), std::string(80, 'x')});
        EXPECT_EQ(standout_line(h).rfind("--Leaf--(", 0), 0u) << prompt_line(h);
    }
    {
        SCOPED_TRACE("not found");
        Harness h;
        h.write_file("huge.txt", rows_around(huge, true));
        h.start({"huge.txt"});
        h.wait_for_key_read();
        h.press({"/", "needle.", keys::enter});
        h.wait_for_key_read();
        EXPECT_EQ(standout_line(h), "Pattern not found");
        h.press({" "});
        h.wait_for_key_read();
        EXPECT_EQ(h.row(1), "row 24") << "the next screenful from where the search began";
    }
}

// ---- The whole pattern at the start ---------------------------------------------

// The +/pattern is used whole, whatever its length; only the compiler's own
// limit refuses one. (It was once cut to 79 bytes, which made the
// 80-byte pattern ending in \) one ending in \, refused as "trailing \".)
TEST(SearchStart, PatternsOf79_80And200Characters) {
    // Line 11 is k and 200 x; line 20 is k, 198 x and y.
    const std::string line_11 = "k" + std::string(200, 'x');
    const std::string line_20 = "k" + std::string(198, 'x') + "y";
    std::string text;
    for (int i = 1; i <= 40; ++i)
        text += (i == 11 ? line_11 : i == 20 ? line_20 : row_text(i)) + "\n";
    struct Case {
        const char* name;
        std::string pattern;
        std::vector<std::string> rows;  // from row 1; empty: refused
    };
    const std::vector<std::string> at_11 = {"row 9", row_text(10), line_11.substr(0, 80),
                                            line_11.substr(80, 80), line_11.substr(160), "row 12"};
    const std::vector<std::string> at_20 = {"row 18", "row 19", line_20.substr(0, 80),
                                            line_20.substr(80, 80), line_20.substr(160), "row 21"};
    const Case cases[] = {
        {"79 characters", "k" + std::string(78, 'x'), at_11},
        {"80 characters, ending in \\)", "\\(k" + std::string(75, 'x') + "\\)", at_11},
        {"200 characters", line_20, at_20},
        {"beyond what a program holds", std::string(300, 'k'), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.write_file("rows.txt", text);
        h.start({"+/" + c.pattern, "rows.txt"});
        h.wait_for_key_read();
        if (c.rows.empty()) {
            EXPECT_EQ(standout_line(h), "Regular expression too long");
        } else {
            EXPECT_EQ(h.row(0), "...skipping");
            expect_rows(h, 1, c.rows);
        }
    }
}

// With output redirected every failure of the +/pattern start is a line of
// text on standard error, and the copy holds the input from its first byte:
// nothing of the message, no standout, no line lost. Banners stay.
TEST(SearchStart, WithOutputRedirectedAFailureLeavesTheCopyWhole) {
    const std::string rows = rows_text();
    const std::string hard = rows + std::string(253, 'a') + "c\n" + rows;
    const std::string banner_colons = "::::::::::::::\n";
    std::string ten_groups = "+/";
    for (int i = 0; i < 10; ++i) ten_groups += "\\(";
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string copy;
        std::string message;
    };
    const Case cases[] = {
        {"not found", {"+/nowhere", "rows.txt"}, rows, "Pattern not found"},
        {"empty", {"+/", "rows.txt"}, rows, "No previous regular expression"},
        {"unmatched \\(", {"+/\\(", "rows.txt"}, rows, "unmatched \\("},
        {"unmatched \\)", {"+/a\\)", "rows.txt"}, rows, "unmatched \\)"},
        {"missing ]", {"+/[a", "rows.txt"}, rows, "missing ]"},
        {"ten groups", {ten_groups, "rows.txt"}, rows, "too many \\(\\) pairs"},
        {"a trailing backslash", {"+/a\\", "rows.txt"}, rows, "trailing \\"},
        {"a class too big", {"+/[a-za-za-za-za-za-za-za-za-za-za-z]", "rows.txt"}, rows,
         "too many [] members"},
        {"too long", {"+/" + std::string(300, 'k'), "rows.txt"}, rows,
         "Regular expression too long"},
        {"a back-reference to no group", {"+/\\1", "rows.txt"}, rows, "Regular expression botch"},
        {"the backtracker's budget spent",
         {"+/^\\(a*\\)\\(a*\\)\\(a*\\)\\(a*\\)\\1\\2\\3\\4c", "hard.txt"}, hard,
         "Regular expression botch"},
        {"two files: the first copied whole, both with banners",
         {"+/nowhere", "rows.txt", "hard.txt"},
         banner_colons + "rows.txt\n" + banner_colons + rows + banner_colons + "hard.txt\n" +
             banner_colons + hard,
         "Pattern not found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.write_file("rows.txt", rows);
        h.write_file("hard.txt", hard);
        h.start(Launch(c.args).with_stdout_file("out.txt"));
        h.wait_for_exit();
        const std::string copy = h.read_file("out.txt");
        EXPECT_TRUE(copy == c.copy) << copy.size() << " bytes for " << c.copy.size()
                                    << ", first 100: " << escape_bytes(copy.substr(0, 100));
        EXPECT_EQ(h.written(), "leaf: " + c.message + "\n");
        EXPECT_EQ(h.modes(), h.initial_modes());
    }
}

// On a wide screen the typed pattern is as long as the bottom line holds: a
// pattern of 150 characters at 200 columns is typed, echoed whole and found;
// 197 characters are too many there.
TEST(SearchWide, APatternAsLongAsTheBottomLineHolds) {
    const std::string needle = [] {
        std::string text;
        for (int i = 0; text.size() < 150; ++i) text += "w" + std::to_string(i);
        return text.substr(0, 150);
    }();
    std::string file;
    for (int i = 1; i <= 200; ++i) file += (i == 120 ? "x " + needle + " y" : row_text(i)) + "\n";
    Harness h(50, 200);
    h.write_file("wide.txt", file);
    h.start({"wide.txt"});
    h.wait_for_key_read();
    h.press({"/", needle});
    h.wait_for_key_read();
    EXPECT_EQ(h.row(h.cursor().row), "/" + needle);
    h.press({keys::enter});
    h.wait_for_key_read();
    EXPECT_EQ(h.row(h.cursor().row - 48 + 2), "x " + needle + " y") << "two lines below the top";

    h.press({"/", std::string(196, 'z'), keys::enter});
    h.wait_for_key_read();
    EXPECT_EQ(h.standout_text(h.cursor().row), "Pattern not found");
    h.press({"/", std::string(197, 'z'), keys::enter});
    h.wait_for_key_read();
    EXPECT_EQ(h.standout_text(h.cursor().row), "Line too long");
}

}  // namespace
}  // namespace leaf::e2e
