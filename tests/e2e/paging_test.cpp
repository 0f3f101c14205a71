// Paging one file end to end: screenfuls and the prompt, the command keys with
// their counts, folding, tabs and form feeds, and the options that change
// what a screenful shows.
#include "harness.h"
#include "pager_bytes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace leaf::e2e {
namespace {

// The prompt after `shown` lines of an input of `total` numbered lines.
std::string prompt_after(int shown, int total) {
    // Offsets are in bytes and the division rounds down: 23 of 60 lines are 175 of 471 bytes, so
    // the prompt says 37%.
    int64_t offset = static_cast<int64_t>(numbered(1, shown).size());
    int64_t size = static_cast<int64_t>(numbered(1, total).size());
    return standout_on + "--Leaf--(" + std::to_string(offset * 100 / size) + "%)" + standout_off;
}

// What a command that shows lines writes: the carriage return that ends the
// command, then the lines, the first of which covers the prompt and erases
// what it leaves of a wider one.
std::string lines_over_prompt(int first, int count, int prompt_width) {
    std::string first_line = "line " + std::to_string(first);
    std::string text = "\r" + first_line;
    if (static_cast<int>(first_line.size()) < prompt_width) text += erase_line;
    // With a count of 1 the range ends before it begins and adds nothing, which leaves just the
    // first line and its newline.
    return text + "\n" + numbered(first + 1, first + count - 1);
}

// The prompt's columns without its two standout sequences, which take no room on the screen: 21
// bytes less 4 and 4 leave 13. One byte is one column here because the prompt is plain ASCII.
int width_of_prompt_after(int shown, int total) {
    return static_cast<int>(prompt_after(shown, total).size() - standout_on.size() -
                            standout_off.size());
}

TEST(Paging, OneFileScreenfulByScreenful) {
    Harness h;
    h.write_file("sixty.txt", numbered(1, 60));
    h.start({"sixty.txt"});
    h.wait_for_key_read();
    // 471 bytes; 175 of them shown.
    EXPECT_EQ(h.written(), numbered(1, 23) + standout_on + "--Leaf--(37%)" + standout_off);
    EXPECT_EQ(h.row(0), "line 1");
    EXPECT_EQ(h.row(22), "line 23");
    EXPECT_EQ(h.standout_text(23), "--Leaf--(37%)");
    // The cursor rests just past the 13 columns of the prompt, on the row below the 23 lines.
    EXPECT_EQ(h.cursor(), (Position{23, 13}));
    EXPECT_TRUE(h.modes().pager_modes()) << h.modes();

    // From here on only the answer to the next key is compared, not the first screenful again.
    h.mark();
    h.press({" "});
    h.wait_for_key_read();
    // The first line overwrites the 13-column prompt and erases the rest.
    EXPECT_EQ(h.written_since_mark(),
              "\rline 24" + erase_line + "\n" + numbered(25, 46) + standout_on + "--Leaf--(76%)" +
                  standout_off);
    EXPECT_EQ(h.row(0), "line 23");
    EXPECT_EQ(h.row(1), "line 24");
    EXPECT_EQ(h.row(23), "line 46");
    EXPECT_EQ(h.row(24), "--Leaf--(76%)");
    EXPECT_EQ(h.scrollback().back(), "line 22");

    // The last screenful ends the program, without a prompt.
    h.mark();
    h.press({" "});
    EXPECT_EQ(h.wait_for_exit(), ExitStatus::code(0));
    EXPECT_EQ(h.written_since_mark(), "\rline 47" + erase_line + "\n" + numbered(48, 60));
    EXPECT_EQ(h.row(23), "line 60");
    EXPECT_EQ(h.row(24), "");
    EXPECT_EQ(h.modes(), h.initial_modes());
}

// The boundary case: the file ends exactly where a prompt would be due. No key is pressed, so a
// prompt here would keep the program from ending.
TEST(Paging, LastLineFillingTheScreenfulEndsWithoutAPrompt) {
    Harness h;
    h.write_file("a.txt", numbered(1, 23));
    h.start({"a.txt"});
    EXPECT_EQ(h.wait_for_exit(), ExitStatus::code(0));
    EXPECT_EQ(h.written(), numbered(1, 23));
}

// One command of a session: the keys typed at a prompt and what leaf writes
// in answer, up to its next key read (or its end).
struct Step {
    std::string keys;
    // Compared byte for byte with the whole answer; an empty string means the keys must write
    // nothing, as for the digits of a count.
    std::string expected;
};

struct CommandCase {
    const char* name;
    // The steps run in one session and build on each other, so a count or page length set by one
    // step can be checked in the next.
    std::vector<Step> steps;  // after the first screenful of the 100-line file
    bool ends = false;        // the last step ends leaf with status 0
};

constexpr int total = 100;

std::string prompt(int shown) { return prompt_after(shown, total); }
// The width of the covered prompt depends on the lines shown before the command, since its
// percentage may have one, two or three digits. That is why the earlier position is passed in as
// well.
std::string over_prompt(int first, int count, int shown_before) {
    return lines_over_prompt(first, count, width_of_prompt_after(shown_before, total));
}
// The report opens with an empty line, which cannot cover the prompt, so the prompt is erased
// first. The final carriage return comes before the lines that follow the report; a skip that runs
// past the end has no such lines, so those cases spell out their text without it.
std::string skip_report(const std::string& what) {
    return "\r\r" + erase_line + "\n...skipping " + what + "\n\n\r";
}

TEST(Paging, CommandTable) {
    // Lines are numbered from what was shown before: after the first 23, "3s" passes over 24 to 26
    // and shows 27 to 49, and "2f" passes over 46 lines and shows 70 to 92. Counts differ in how
    // long they last: the one for space holds once, those for z and Return set the page length,
    // and the one for d stays with d while space still shows 23. A count typed before the dot is
    // not used: "7." after "5 " shows five lines again.
    const CommandCase cases[] = {
        {"space with a count shows that many once",
         {{"5 ", over_prompt(24, 5, 23) + prompt(28)},
          {" ", over_prompt(29, 23, 28) + prompt(51)}}},
        {"z with a count sets the page length",
         {{"5z", over_prompt(24, 5, 23) + prompt(28)}, {" ", over_prompt(29, 5, 28) + prompt(33)}}},
        {"upper-case Z as z", {{"4Z", over_prompt(24, 4, 23) + prompt(27)},
                               {"z", over_prompt(28, 4, 27) + prompt(31)}}},
        {"z without a count", {{"z", over_prompt(24, 23, 23) + prompt(46)}}},
        {"Return shows one line", {{keys::enter, over_prompt(24, 1, 23) + prompt(24)}}},
        {"Ctrl-J is Return", {{"\n", over_prompt(24, 1, 23) + prompt(24)}}},
        {"Return with a count sets the page length",
         {{"4" + keys::enter, over_prompt(24, 4, 23) + prompt(27)},
          {" ", over_prompt(28, 4, 27) + prompt(31)}}},
        {"d shows 11 lines", {{"d", over_prompt(24, 11, 23) + prompt(34)}}},
        {"3d, then d again shows 3",
         {{"3d", over_prompt(24, 3, 23) + prompt(26)}, {"d", over_prompt(27, 3, 26) + prompt(29)},
          {" ", over_prompt(30, 23, 29) + prompt(52)}}},
        {"Ctrl-D is d", {{"2" + keys::ctrl_d, over_prompt(24, 2, 23) + prompt(25)},
                         {"d", over_prompt(26, 2, 25) + prompt(27)}}},
        {"s skips one line", {{"s", skip_report("1 line") + numbered(25, 47) + prompt(47)}}},
        {"3s skips three", {{"3s", skip_report("3 lines") + numbered(27, 49) + prompt(49)}}},
        {"2f skips two page lengths",
         {{"2f", skip_report("46 lines") + numbered(70, 92) + prompt(92)}}},
        {"f after 5z skips five", {{"5z", over_prompt(24, 5, 23) + prompt(28)},
                                   {"f", skip_report("5 lines") + numbered(34, 38) + prompt(38)}}},
        {"a skip past the end leaves the file",
         {{"90s", "\r\r" + erase_line + "\n...skipping 90 lines\n\n"}},
         true},
        {"a typed count saturates",
         {{"99999s", "\r\r" + erase_line + "\n...skipping 99999 lines\n\n"}},
         true},
        {"= shows the line number in place of the prompt",
         {{"=", "\r" + erase_line + "23"}, {"=", "\r" + erase_line + "23"},
          {" ", "\r" + numbered(24, 46) + prompt(46)}}},
        {"Ctrl-L on the first screenful redraws from the top",
         {{keys::ctrl_l, clear_screen + "\r" + numbered(1, 23) + prompt(23)}}},
        {"Ctrl-L redraws from screen_start",
         {{"5 ", over_prompt(24, 5, 23) + prompt(28)},
          {keys::ctrl_l, clear_screen + "\r" + numbered(24, 46) + prompt(46)}}},
        {"the apostrophe returns to the search mark",
         {{" ", over_prompt(24, 23, 23) + prompt(46)},
          {"'", "\r" + erase_line + "\n***Back***\n\n\r" + numbered(1, 23) + prompt(23)}}},
        {"a dot first rings the bell", {{".", "\a"}, {"2 ", over_prompt(24, 2, 23) + prompt(25)}}},
        {"the dot repeats the command with its count",
         {{"5 ", over_prompt(24, 5, 23) + prompt(28)},
          {".", over_prompt(29, 5, 28) + prompt(33)},
          {"7.", over_prompt(34, 5, 33) + prompt(38)}}},
        {"the dot repeats a skip",
         {{"2s", skip_report("2 lines") + numbered(26, 48) + prompt(48)},
          {".", skip_report("2 lines") + numbered(51, 73) + prompt(73)}}},
        {"Backspace redraws the prompt and drops the count",
         {{"5" + keys::backspace, "\r" + erase_line + prompt(23)},
          {".", "\r" + erase_line + prompt(23)},
          {" ", over_prompt(24, 23, 23) + prompt(46)}}},
        {"the erase key is Backspace", {{"\x7f", "\r" + erase_line + prompt(23)}}},
        {"digits, ESC, digits: only the last count",
         {{"12", ""}, {keys::esc, ""}, {"3 ", over_prompt(24, 3, 23) + prompt(26)}}},
        {"ESC and digits typed at once",
         {{"12" + keys::esc + "3 ", over_prompt(24, 3, 23) + prompt(26)}}},
        {"a lone 0 is no count", {{"0" + keys::enter, over_prompt(24, 1, 23) + prompt(24)}}},
        {"a key that is no command rings the bell", {{"x", "\a"}, {"y", "\a"}}},
        {"q quits, erasing the prompt", {{"q", "\r" + erase_line}}, true},
        {"Q quits", {{"Q", "\r" + erase_line}}, true},
    };
    for (const CommandCase& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.write_file("a.txt", numbered(1, total));
        h.start({"a.txt"});
        h.wait_for_key_read();
        // Each step's numbers start from this first screenful, so a case stops here if it is
        // wrong.
        ASSERT_EQ(h.written(), numbered(1, 23) + prompt(23));
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const Step& step = c.steps[i];
            SCOPED_TRACE(testing::Message() << "step " << i << ": keys \"" << step.keys << "\"");
            h.mark();
            // The keys of a step go in as one string, so a count and its command, such as "5z",
            // arrive together.
            h.press({step.keys});
            bool last = i + 1 == c.steps.size();
            // A step that ends the program is never followed by another key read, so it has to
            // wait for the exit instead.
            if (last && c.ends) {
                EXPECT_EQ(h.wait_for_exit(), ExitStatus::code(0));
            } else {
                h.wait_for_key_read();
            }
            EXPECT_EQ(h.written_since_mark(), step.expected);
        }
        if (c.ends) {
            // Whichever way the program ends, by q or by running out of lines, the terminal must
            // be back in the modes it started with.
            EXPECT_EQ(h.modes(), h.initial_modes());
        }
    }
}

// An unknown key sequence must be taken whole. If its bytes were read one by one, some would ring
// again or act as commands, and digits as in the last sequence would become a count for the next
// key.
TEST(Paging, ExtendedKeysRingTheBellOnce) {
    // Each scan code is a command letter when taken on its own: Del 53h is
    // S, F1 3Bh is ';'. The keys that move (Up, Down, Home, End, PgUp, PgDn)
    // have commands of their own.
    const std::string extended[] = {keys::left, keys::right, keys::insert, keys::del, keys::f1,
                                    "\x1bOQ", "\x1b[1;5A"};
    for (const std::string& key : extended) {
        // The escape byte is dropped from the trace and named instead, so that a failure message
        // does not send a control sequence to the reader's terminal.
        SCOPED_TRACE(testing::Message() << "key ESC" << key.substr(1));
        Harness h;
        h.write_file("a.txt", numbered(1, total));
        h.start({"a.txt"});
        h.wait_for_key_read();
        h.mark();
        h.press({key});
        h.wait_for_key_read();
        EXPECT_EQ(h.written_since_mark(), "\a");
        EXPECT_EQ(h.bells(), 1);
        h.mark();
        // Return must show exactly one line, which proves that nothing of the sequence was left
        // behind as a count or a command.
        h.press({keys::enter});
        h.wait_for_key_read();
        EXPECT_EQ(h.written_since_mark(), over_prompt(24, 1, 23) + prompt(24));
    }
}

TEST(Paging, ScreenAfterRedrawAndBack) {
    Harness h;
    h.write_file("a.txt", numbered(1, total));
    h.start({"a.txt"});
    h.press({" ", keys::ctrl_l});
    h.wait_for_key_read();
    // The cleared screen fills from the top, the prompt below its lines.
    EXPECT_EQ(h.row(0), "line 24");
    EXPECT_EQ(h.row(22), "line 46");
    EXPECT_EQ(h.standout_text(23), "--Leaf--(45%)");
    // 23 lines and the prompt fill rows 0 to 23 of the cleared screen, so the last row stays
    // empty.
    EXPECT_EQ(h.row(24), "");
    h.press({"'"});
    h.wait_for_key_read();
    // The report, its empty line, a screenful and the prompt are one row
    // more than the screen holds.
    EXPECT_EQ(h.scrollback().back(), "***Back***");
    EXPECT_EQ(h.row(0), "");
    EXPECT_EQ(h.row(1), "line 1");
    EXPECT_EQ(h.row(23), "line 23");
    // The percentage falls back from 45 to 22 with the position, as it tells what the lines on the
    // screen reach and not the furthest point read.
    EXPECT_EQ(h.standout_text(24), "--Leaf--(22%)");
}

// The first line may simply overwrite the prompt only if each of its columns really gets a
// character. Otherwise the prompt is erased before the line is written, which shows as a second
// carriage return and an erase ahead of the text.
TEST(Paging, FirstLineAfterACommandCoversThePrompt) {
    struct Case {
        const char* name;
        std::string line;
        std::string written;  // from the command's carriage return to the line's end
        std::string row;      // the line on the screen
    };
    const Case cases[] = {
        {"a short line erases the rest", "ab", "\rab" + erase_line + "\n", "ab"},
        {"an empty line", "", "\r\r" + erase_line + "\n", ""},
        {"a line as wide as the prompt", "0123456789abc", "\r0123456789abc\n", "0123456789abc"},
        // A tab moves over the prompt without erasing it, a backspace moves
        // back over the line's own text: the prompt goes first.
        {"a tab first", "\tx", "\r\r" + erase_line + "\tx\n", "        x"},
        {"a tab inside", "ab\tc", "\r\r" + erase_line + "ab\tc\n", "ab      c"},
        {"a backspace at the end", "abc\b", "\r\r" + erase_line + "abc\b\n", "abc"},
        {"a spinner", "spin |\b/\b", "\r\r" + erase_line + "spin |\b/\b\n", "spin /"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        // The tested line is the 24th, the first one after the prompt; the 30 lines behind it keep
        // the program from ending, so another prompt follows.
        h.write_file("a.txt", numbered(1, 23) + c.line + "\n" + numbered(1, 30));
        h.start({"a.txt"});
        h.wait_for_key_read();
        h.mark();
        h.press({keys::enter});
        h.wait_for_key_read();
        std::string since = h.written_since_mark();
        // The answer also holds the next prompt, whose percentage varies with the length of the
        // tested line; cutting at its standout sequence leaves only the line itself.
        EXPECT_EQ(since.substr(0, since.find(standout_on)), c.written);
        EXPECT_EQ(h.row(23), c.row);
        // Column 2 lay inside the old prompt. For "ab" it is the first column the text does not
        // cover, so standout left there would mean the prompt was not fully erased.
        EXPECT_FALSE(h.standout(23, 2));
    }
}

// --- how lines are shown ---------------------------------------------------

struct ShowCase {
    const char* name;
    std::vector<std::string> args;  // before the file name
    std::string content;
    std::string expected;  // written up to the first key read, or to the end
    // Only the rows listed are checked; an empty string at the end requires a blank row there.
    std::vector<std::string> screen;  // the first rows
};

TEST(Paging, LinesFoldTabsAndFormFeeds) {
    const std::string a80(80, 'a');
    const std::string a79(79, 'a');
    // Left open after the bracket, so that each case adds its own percentage.
    const std::string ff_prompt = standout_on + "--Leaf--(";
    // A row is 80 columns and a screenful 23 rows. A line of 100 columns takes two of them when
    // folded, so 21 numbered lines fit after it (260 of 332 bytes, 78%); with -f it counts as one
    // and 22 fit (268 bytes, 80%). The form feed ends the screenful only after the rest of its
    // line: 14 of 250 bytes are shown, hence 5%.
    const ShowCase cases[] = {
        {"an exactly full line leaves no blank screen line", {}, a80 + "\nnext\n", a80 + "next\n",
         {a80, "next", ""}},
        {"two full rows", {}, a80 + a80 + "\nnext\n", a80 + a80 + "next\n", {a80, a80, "next"}},
        {"a longer line folds", {}, a80 + "bc\nnext\n", a80 + "bc\nnext\n", {a80, "bc", "next"}},
        {"tabs pass unchanged", {}, "a\tb\n\tc\n", "a\tb\n\tc\n", {"a       b", "        c"}},
        // Terminals stop a tab at the last column without wrapping: the line
        // needs its newline, or the next one would start in that column.
        {"a tab that reaches the last column", {}, a79 + "\txyz\nnext\n",
         a79 + "\t\nxyz\nnext\n", {a79, "xyz", "next"}},
        {"a tab to the last column, then the newline", {}, a79 + "\t\nnext\n",
         a79 + "\t\nnext\n", {a79, "next", ""}},
        // A ^L begun in the last column leaves the cursor after the L.
        {"a ^L begun in the last column", {}, a79 + "\f\n" + numbered(1, 30),
         a79 + "^L\n" + ff_prompt + "25%)" + standout_off, {a79 + "^", "L", "--Leaf--(25%)"}},
        {"a form feed shows as ^L and ends the screenful", {},
         "one\ntwo\fthree\nfour\n" + numbered(1, 30),
         "one\ntwo^Lthree\n" + ff_prompt + "5%)" + standout_off,
         {"one", "two^Lthree", "--Leaf--(5%)"}},
        {"-l: a form feed is an ordinary byte", {"-l"}, "one\ntwo\fthree\nfour\n",
         "one\ntwo\fthree\nfour\n", {"one", "two", "   three", "four"}},
        {"-f: a long line is one display line", {"-f"},
         std::string(100, 'b') + "\n" + numbered(1, 30),
         std::string(100, 'b') + "\n" + numbered(1, 22) + ff_prompt + "80%)" + standout_off,
         {std::string(80, 'b'), std::string(20, 'b'), "line 1"}},
        {"folded lines count as display lines", {}, std::string(100, 'b') + "\n" + numbered(1, 30),
         std::string(100, 'b') + "\n" + numbered(1, 21) + ff_prompt + "78%)" + standout_off,
         {std::string(80, 'b'), std::string(20, 'b'), "line 1"}},
        {"carriage returns are dropped", {}, "one\r\ntwo\r\r\n", "one\ntwo\n", {"one", "two"}},
    };
    for (const ShowCase& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.write_file("f.txt", c.content);
        std::vector<std::string> args = c.args;
        args.push_back("f.txt");
        h.start(Launch(args));
        // Short contents run to the end without a prompt and longer ones stop at one, so either
        // outcome is accepted here. The comparison of the bytes written then tells whether it was
        // the right one, since only the longer cases expect a prompt.
        std::optional<ExitStatus> ended = h.wait_for_key_read_or_exit();
        if (ended) {
            EXPECT_EQ(*ended, ExitStatus::code(0));
        }
        EXPECT_EQ(h.written(), c.expected);
        for (std::size_t r = 0; r < c.screen.size(); ++r)
            EXPECT_EQ(h.row(static_cast<int>(r)), c.screen[r]) << "row " << r;
    }
}

TEST(Paging, OptionsChangeThePageAndThePrompt) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string first;  // written up to the first prompt
        std::string after_space;
    };
    // The hint is part of the prompt and adds 43 columns to it. With "--Leaf--(8%)", which has 12,
    // that makes the 55 passed as the prompt width in the last case.
    const std::string hint = "[Hit space to continue, Control C to abort]";
    const Case cases[] = {
        {"-d: the long prompt", {"-d"},
         numbered(1, 23) + standout_on + "--Leaf--(22%)" + hint + standout_off,
         "\rline 24" + erase_line + "\n" + numbered(25, 46) + standout_on + "--Leaf--(45%)" + hint +
             standout_off},
        {"-c: 24 lines, each full page on a cleared screen", {"-c"},
         clear_screen + numbered(1, 24) + prompt(24),
         "\r" + clear_screen + numbered(25, 48) + prompt(48)},
        {"-10: ten lines a page", {"-10"}, numbered(1, 10) + prompt(10),
         over_prompt(11, 10, 10) + prompt(20)},
        {"-1d0: ten lines and the long prompt", {"-1d0"},
         numbered(1, 10) + standout_on + "--Leaf--(8%)" + hint + standout_off,
         lines_over_prompt(11, 10, 55) + standout_on + "--Leaf--(19%)" + hint + standout_off},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.write_file("a.txt", numbered(1, total));
        // The options must come before the file name, so the name is added last.
        std::vector<std::string> args = c.args;
        args.push_back("a.txt");
        h.start(Launch(args));
        h.wait_for_key_read();
        EXPECT_EQ(h.written(), c.first);
        h.mark();
        h.press({" "});
        h.wait_for_key_read();
        EXPECT_EQ(h.written_since_mark(), c.after_space);
    }
}

// Clearing belongs to a whole page of 24 lines. Five lines asked for by a count scroll in over the
// prompt as they do without -c, and the next full page, by z, clears the screen again.
TEST(Paging, ClearModeOnlyClearsForAFullPage) {
    Harness h;
    h.write_file("a.txt", numbered(1, total));
    h.start({"-c", "a.txt"});
    h.wait_for_key_read();
    EXPECT_EQ(h.row(0), "line 1");
    EXPECT_EQ(h.row(23), "line 24");
    EXPECT_EQ(h.standout_text(24), "--Leaf--(23%)");
    h.mark();
    h.press({"5 "});
    h.wait_for_key_read();
    EXPECT_EQ(h.written_since_mark(), over_prompt(25, 5, 24) + prompt(29));
    h.mark();
    h.press({"z"});
    h.wait_for_key_read();
    EXPECT_EQ(h.written_since_mark(), "\r" + clear_screen + numbered(30, 53) + prompt(53));
    EXPECT_EQ(h.row(0), "line 30");
    EXPECT_EQ(h.row(23), "line 53");
}

TEST(Paging, PlusLinenumStartsThere) {
    Harness h;
    h.write_file("a.txt", numbered(1, total));
    h.start({"+50", "a.txt"});
    h.wait_for_key_read();
    EXPECT_EQ(h.written(), numbered(50, 72) + prompt(72));
    h.mark();
    h.press({"="});
    h.wait_for_key_read();
    EXPECT_EQ(h.written_since_mark(), "\r" + erase_line + "72");
}

}  // namespace
}  // namespace leaf::e2e
