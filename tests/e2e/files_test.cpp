// The sequence of inputs end to end: banners and the prompt that names the
// next file, piped input before the names, the files that are refused, output
// redirected to a file, and the names leaf expands itself.
#include "harness.h"
#include "pager_bytes.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace leaf::e2e {
namespace {

// The name stands between two rows of 14 colons, with no carriage return or erase in front. It is
// therefore the form expected where no prompt has to be overwritten: at the start of a session,
// after the skip message, and in redirected output.
std::string banner(const std::string& name) {
    return "::::::::::::::\n" + name + "\n::::::::::::::\n";
}

// The banner written over a prompt of more than 14 columns.
std::string banner_over_prompt(const std::string& name) {
    // The carriage return goes back to column 0 and the 14 colons replace only the first 14
    // columns, so the erase has to come before the line feed or the tail of the prompt would stay.
    // The prompt "--Leaf--(Next file: b.txt)" takes 26 columns, which leaves 12 to erase.
    return "\r::::::::::::::" + erase_line + "\n" + name + "\n::::::::::::::\n";
}

// No line feed follows the prompt, so the cursor stays on its row. That is why the answers
// expected after it begin with a carriage return.
std::string next_file_prompt(const std::string& name) {
    return standout_on + "--Leaf--(Next file: " + name + ")" + standout_off;
}

std::string percent_prompt(int percent) {
    return standout_on + "--Leaf--(" + std::to_string(percent) + "%)" + standout_off;
}

// The size of a pipe is not known while it is being read, so this prompt has no figure to show.
const std::string pipe_prompt = standout_on + "--Leaf--" + standout_off;

// Files of a case: name and content (a name ending in "/" is a directory).
struct File {
    // The name is relative to the test's directory. The slash that marks a directory is dropped
    // before the directory is made.
    std::string name;
    // Ignored for a directory, so the tables give "" there.
    std::string content;
};

// One exchange with leaf: what is typed at a prompt and the exact bytes that must come back.
struct Step {
    // May hold several keys that make up one command, such as "5 " or "2s". The answer is then
    // compared for the whole string, not key by key.
    std::string keys;
    std::string expected;  // written in answer, up to the next key read or the end
};

// The tables fill this in by position, so a field added or moved here shifts the meaning of every
// row below. Only the status may be left out, and then 0 is expected.
struct SequenceCase {
    const char* name;
    std::vector<File> files;
    std::vector<std::string> args;
    // An empty {} in a table means that no pipe is set up at all. That differs from "", which
    // would be a pipe that delivers nothing.
    std::optional<std::string> piped;  // standard input from a pipe
    std::string first;                 // written up to the first key read or the end
    // Left empty when leaf is expected to end without reading a key, as it does when the whole
    // input fits on the first screenful and no file follows.
    std::vector<Step> steps;           // the last one ends leaf with the status
    int status = 0;                    // 1 when an input named could not be paged
};

// Everything is created before leaf starts. A name that a case passes in its arguments but leaves
// out here is how the missing files are made.
void make_files(Harness& h, const std::vector<File>& files) {
    for (const File& f : files) {
        // The test for an empty name comes first because back() on an empty string is undefined.
        if (!f.name.empty() && f.name.back() == '/')
            h.make_dir(f.name.substr(0, f.name.size() - 1));
        else
            h.write_file(f.name, f.content);
    }
}

// Plays one case against a fresh terminal and directory. It compares the raw bytes written rather
// than the resulting screen, so a needless erase or a missing carriage return fails even where the
// screen would look the same.
void run_session(const SequenceCase& c) {
    SCOPED_TRACE(c.name);
    Harness h;
    make_files(h, c.files);
    Launch launch(c.args);
    if (c.piped) launch.with_stdin(*c.piped);
    h.start(launch);
    // Holds a value once leaf has ended and stays empty while it waits for a key. The loop and the
    // checks after it both depend on this.
    std::optional<ExitStatus> ended = h.wait_for_key_read_or_exit();
    EXPECT_EQ(h.written(), c.first);
    // Stops as soon as leaf has ended, since no one is left to read the keys of a later step.
    for (std::size_t i = 0; i < c.steps.size() && !ended; ++i) {
        SCOPED_TRACE(testing::Message() << "step " << i << ": keys \"" << c.steps[i].keys << "\"");
        // The mark has to be set before the keys are sent. Set afterwards, it could fall behind
        // the first bytes of the answer and cut them off.
        h.mark();
        h.press({c.steps[i].keys});
        ended = h.wait_for_key_read_or_exit();
        EXPECT_EQ(h.written_since_mark(), c.steps[i].expected);
    }
    // Has to be fatal, because the next check dereferences the value. It returns from this
    // function only, so the remaining cases of the table still run.
    ASSERT_TRUE(ended) << "leaf still waits for a key";
    EXPECT_EQ(*ended, ExitStatus::code(c.status));
    EXPECT_EQ(h.modes(), h.initial_modes());
}

// Two lines fit on one screenful, so a session that starts with this file goes straight from its
// text to the next-file prompt, with no percentage in between.
const File short_a{"a.txt", "a1\na2\n"};
const File short_b{"b.txt", "b1\nb2\n"};

// With several files each one gets a banner, and leaf stops at a next-file prompt before it opens
// the following one. A single file gets neither. After the text of the last file leaf ends without
// a prompt, while q at a prompt erases that prompt first.
TEST(FileSequence, BannersAndTheNextFilePrompt) {
    const File long_a{"a.txt", numbered("a", 1, 30)};
    const File long_b{"b.txt", numbered("b", 1, 30)};
    const SequenceCase cases[] = {
        {"two short files",
         {short_a, short_b},
         {"a.txt", "b.txt"},
         {},
         banner("a.txt") + "a1\na2\n" + next_file_prompt("b.txt"),
         {{" ", banner_over_prompt("b.txt") + "b1\nb2\n"}}},
        {"the first screenful of each file is at most 21 lines",
         {long_a, long_b},
         {"a.txt", "b.txt"},
         {},
         banner("a.txt") + numbered("a", 1, 21) + percent_prompt(68),
         {{" ", "\ra 22" + erase_line + "\n" + numbered("a", 23, 30) + next_file_prompt("b.txt")},
          {" ", banner_over_prompt("b.txt") + numbered("b", 1, 21) + percent_prompt(68)},
          {"q", "\r" + erase_line}}},
        {"a count at the next-file prompt is the first screenful",
         {short_a, long_b},
         {"a.txt", "b.txt"},
         {},
         banner("a.txt") + "a1\na2\n" + next_file_prompt("b.txt"),
         {{"5 ", banner_over_prompt("b.txt") + numbered("b", 1, 5) + percent_prompt(14)},
          {"q", "\r" + erase_line}}},
        {"Backspace redraws the next-file prompt",
         {short_a, short_b},
         {"a.txt", "b.txt"},
         {},
         banner("a.txt") + "a1\na2\n" + next_file_prompt("b.txt"),
         {{keys::backspace, "\r" + erase_line + next_file_prompt("b.txt")},
          {" ", banner_over_prompt("b.txt") + "b1\nb2\n"}}},
        {"q at the next-file prompt",
         {short_a, short_b},
         {"a.txt", "b.txt"},
         {},
         banner("a.txt") + "a1\na2\n" + next_file_prompt("b.txt"),
         {{"q", "\r" + erase_line}}},
        {"= at the next-file prompt shows the line count of the file passed",
         {short_a, short_b},
         {"a.txt", "b.txt"},
         {},
         banner("a.txt") + "a1\na2\n" + next_file_prompt("b.txt"),
         {{"=", "\r" + erase_line + "0"}, {"q", "\r" + erase_line}}},
        {"three files",
         {short_a, short_b, {"c.txt", "c1\n"}},
         {"a.txt", "b.txt", "c.txt"},
         {},
         banner("a.txt") + "a1\na2\n" + next_file_prompt("b.txt"),
         {{" ", banner_over_prompt("b.txt") + "b1\nb2\n" + next_file_prompt("c.txt")},
          {" ", banner_over_prompt("c.txt") + "c1\n"}}},
        {"an empty file ends at once",
         {{"empty", ""}},
         {"empty"},
         {},
         "",
         {}},
        {"an empty file among others",
         {{"empty", ""}, short_b},
         {"empty", "b.txt"},
         {},
         banner("empty") + next_file_prompt("b.txt"),
         {{" ", banner_over_prompt("b.txt") + "b1\nb2\n"}}},
        {"a leading form feed clears the screen and is not shown",
         {{"ff.txt", "\fx\ny\n"}},
         {"ff.txt"},
         {},
         clear_screen + "x\ny\n",
         {}},
        {"carriage returns before the leading form feed",
         {{"ff.txt", "\r\r\fx\ny\n"}},
         {"ff.txt"},
         {},
         clear_screen + "x\ny\n",
         {}},
        {"a form feed later is not a clear",
         {{"ff.txt", "x\fy\n"}},
         {"ff.txt"},
         {},
         "x^Ly\n",
         {}},
        // The pause of a form feed that ended the last screenful of a file
        // still holds when the next file starts: its banner, then a prompt.
        {"a form feed at the end of a file",
         {{"a.txt", "x\f"}, short_b},
         {"a.txt", "b.txt"},
         {},
         banner("a.txt") + "x^L\n" + next_file_prompt("b.txt"),
         {{" ", banner_over_prompt("b.txt") + percent_prompt(0)},
          {" ", "\rb1" + erase_line + "\nb2\n"}}},
        {"+linenum applies to the first file only",
         {long_a, long_b},
         {"+20", "a.txt", "b.txt"},
         {},
         banner("a.txt") + numbered("a", 20, 30) + next_file_prompt("b.txt"),
         {{" ", banner_over_prompt("b.txt") + numbered("b", 1, 21) + percent_prompt(68)},
          {"q", "\r" + erase_line}}},
    };
    for (const SequenceCase& c : cases) run_session(c);
}

// Ctrl-L redraws the screenful on display and the apostrophe, before any
// search, returns to the top of the file, which for both is where the file's
// text begins: after a leading form feed, after the +linenum skip.
TEST(FileSequence, RedrawAndBackOnTheFirstScreenful) {
    const std::string lines = numbered("line", 1, 60);
    // The prompt is erased before the message is written. The screen is not cleared, not even in a
    // file that begins with a form feed.
    const std::string back = "\r" + erase_line + "\n***Back***\n\n\r";
    const SequenceCase cases[] = {
        {"Ctrl-L after a leading form feed",
         {{"ff.txt", "\f" + lines}},
         {"ff.txt"},
         {},
         clear_screen + numbered("line", 1, 23) + percent_prompt(37),
         {{keys::ctrl_l, clear_screen + "\r" + numbered("line", 1, 23) + percent_prompt(37)},
          {"q", "\r" + erase_line}}},
        {"the apostrophe after carriage returns and a form feed",
         {{"ff.txt", "\r\r\f" + lines}},
         {"ff.txt"},
         {},
         clear_screen + numbered("line", 1, 23) + percent_prompt(37),
         {{" ", "\rline 24" + erase_line + "\n" + numbered("line", 25, 46) + percent_prompt(76)},
          {"'", back + numbered("line", 1, 23) + percent_prompt(37)},
          {"q", "\r" + erase_line}}},
        {"Ctrl-L after +linenum",
         {{"a.txt", lines}},
         {"+30", "a.txt"},
         {},
         numbered("line", 30, 52) + percent_prompt(86),
         {{keys::ctrl_l, clear_screen + "\r" + numbered("line", 30, 52) + percent_prompt(86)},
          {"'", back + numbered("line", 1, 23) + percent_prompt(37)},
          {"q", "\r" + erase_line}}},
        {"Ctrl-L after a skip at the next-file prompt",
         {short_a, {"b.txt", lines}},
         {"a.txt", "b.txt"},
         {},
         banner("a.txt") + "a1\na2\n" + next_file_prompt("b.txt"),
         {{"2s", "\r\r" + erase_line + "\n...skipping 2 lines\n\n\r" + banner("b.txt") +
                     numbered("line", 3, 23) + percent_prompt(37)},
          {keys::ctrl_l, clear_screen + "\r" + numbered("line", 3, 25) + percent_prompt(40)},
          {"q", "\r" + erase_line}}},
    };
    for (const SequenceCase& c : cases) run_session(c);
}

// Piped input is paged ahead of the named files and has no banner of its own. A file named after
// it does get one, even when it is the only name given.
TEST(FileSequence, PipedInputFirst) {
    // The order of the steps matters in the long case. After = the row holds just "23", which "p
    // 24" covers completely, so the space that follows is answered without an erase. Typed
    // directly at the 8-column prompt, the same space would leave part of the prompt to be erased.
    const SequenceCase cases[] = {
        {"piped input, then a named file",
         {short_a},
         {"a.txt"},
         "p1\np2\n",
         "p1\np2\n" + next_file_prompt("a.txt"),
         {{" ", banner_over_prompt("a.txt") + "a1\na2\n"}}},
        {"piped input alone",
         {},
         {},
         "p1\np2\n",
         "p1\np2\n",
         {}},
        {"the piped prompt has no percentage; piped input is kept, so Ctrl-L and ' go back",
         {short_a},
         {"a.txt"},
         numbered("p", 1, 30),
         numbered("p", 1, 23) + pipe_prompt,
         {{keys::ctrl_l, clear_screen + "\r" + numbered("p", 1, 23) + pipe_prompt},
          {"'", "\r" + erase_line + "\n***Back***\n\n\r" + numbered("p", 1, 23) + pipe_prompt},
          {"=", "\r" + erase_line + "23"},
          {" ", "\rp 24\n" + numbered("p", 25, 30) + next_file_prompt("a.txt")},
          {" ", banner_over_prompt("a.txt") + "a1\na2\n"}}},
        {"Backspace redraws the bare prompt",
         {},
         {},
         numbered("p", 1, 30),
         numbered("p", 1, 23) + pipe_prompt,
         {{keys::backspace, "\r" + erase_line + pipe_prompt}, {"q", "\r" + erase_line}}},
        {"piped input starting with a form feed",
         {},
         {},
         "\fp1\np2\n",
         clear_screen + "p1\np2\n",
         {}},
        {"+linenum applies to piped input, not to the file after it",
         {{"a.txt", numbered("a", 1, 30)}},
         {"+3", "a.txt"},
         "p1\np2\np3\np4\n",
         "p3\np4\n" + next_file_prompt("a.txt"),
         {{" ", banner_over_prompt("a.txt") + numbered("a", 1, 21) + percent_prompt(68)},
          {"q", "\r" + erase_line}}},
    };
    for (const SequenceCase& c : cases) run_session(c);
}

// A refused file gets its message in place of a banner and text, and leaf goes on to the prompt
// for the next name. The status stays 1 even though the files after it are paged normally. When
// the refused name is the last one, leaf ends right after the message.
TEST(FileSequence, RefusedFilesAreReportedAndTheNextFollows) {
    std::string binary = "text\n";
    // This byte is at offset 5, well inside the first 128 bytes, so the file counts as binary.
    binary += static_cast<char>(0x80);
    // The 127 letters and the line feed fill the first 128 bytes exactly, which puts 0xff at
    // offset 128, the first position where it is accepted. One letter fewer would turn this into a
    // refused file.
    std::string late_binary = std::string(127, 'x') + "\n" + static_cast<char>(0xff) + "\n";
    const SequenceCase cases[] = {
        {"a directory",
         {{"d/", ""}, short_a},
         {"d", "a.txt"},
         {},
         "\n*** d: directory ***\n\n" + next_file_prompt("a.txt"),
         {{" ", banner_over_prompt("a.txt") + "a1\na2\n"}},
         1},
        {"a missing file",
         {short_a},
         {"nope", "a.txt"},
         {},
         "nope: No such file or directory\n" + next_file_prompt("a.txt"),
         {{" ", banner_over_prompt("a.txt") + "a1\na2\n"}},
         1},
        {"a binary file",
         {{"bin", binary}, short_a},
         {"bin", "a.txt"},
         {},
         "\n******** bin: Not a text file ********\n\n" + next_file_prompt("a.txt"),
         {{" ", banner_over_prompt("a.txt") + "a1\na2\n"}},
         1},
        {"a missing last file",
         {short_a},
         {"a.txt", "nope"},
         {},
         banner("a.txt") + "a1\na2\nnope: No such file or directory\n",
         {},
         1},
        {"bytes over 127 after the first 128 are text",
         {{"late", late_binary}},
         {"late"},
         {},
         late_binary,
         {}},
        {"a refused first file takes the +linenum start with it",
         {{"a.txt", numbered("a", 1, 30)}},
         {"+20", "nope", "a.txt"},
         {},
         "nope: No such file or directory\n" + next_file_prompt("a.txt"),
         {{" ", banner_over_prompt("a.txt") + numbered("a", 1, 21) + percent_prompt(68)},
          {"q", "\r" + erase_line}},
         1},
    };
    for (const SequenceCase& c : cases) run_session(c);
}

TEST(FileSequence, UnreadableFileIsReported) {
    Harness h;
    // Mode 0000 takes read permission from everyone, the owner included, so opening it fails for
    // any user but root.
    h.write_file("secret", "hidden\n", 0000);
    h.write_file("a.txt", "a1\na2\n");
    Launch launch{"secret", "a.txt"};
    if (::geteuid() == 0) {
        // Permissions do not stop root: run leaf as nobody, which must be
        // able to reach the test's directory.
        if (::access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "no setpriv to drop root";
        // The user leaf will run as is neither the owner of the directory nor in its group, so the
        // search permission has to come from the bits for others.
        ASSERT_EQ(::chmod(h.dir().c_str(), 0755), 0);
        // These become the arguments of setpriv: its own options first, then the program it runs,
        // then that program's files. The supplementary groups are cleared as well, so that no
        // group of root's is carried over.
        launch = Launch{"--reuid=65534", "--regid=65534", "--clear-groups", leaf_binary,
                        "secret", "a.txt"};
        launch.with_program("/usr/bin/setpriv");
    }
    h.start(launch);
    h.wait_for_key_read();
    // The refusal arrives in the same form as for a missing file, the name and the system's
    // message, followed by the prompt for the next file.
    EXPECT_EQ(h.written(), "secret: Permission denied\n" + next_file_prompt("a.txt"));
    h.mark();
    h.press({" "});
    EXPECT_EQ(h.wait_for_exit(), ExitStatus::code(1)) << "a file could not be read";
    EXPECT_EQ(h.written_since_mark(), banner_over_prompt("a.txt") + "a1\na2\n");
    EXPECT_EQ(h.modes(), h.initial_modes());
}

// --- output redirected to a file -------------------------------------------

struct CopyCase {
    // Shown in the trace, to tell which row of the table failed.
    const char* name;
    std::vector<File> files;
    std::vector<std::string> args;
    std::optional<std::string> piped;
    std::string copy;      // what the output file holds at the end
    // Only the message for a missing file is expected here. The notices for a directory and for a
    // binary file go into the copy, in the place where the file's text would have been.
    std::string terminal;  // what reaches the terminal (standard error)
    int status = 0;        // 1 when an input named could not be copied
};

// With its output in a file leaf shows no prompt and waits for no key: it writes the inputs one
// after another, with banners when there are several or when a file follows piped input.
TEST(FileSequence, RedirectedOutputIsACopy) {
    // Carriage returns, 0x1A and bytes over 127 after the first 128, and more
    // than one block of input.
    std::string raw = std::string(200, 'r') + "\r\nCRLF line\r\n\x1a after the end mark\n\rlone\r";
    // Adds every byte value once, zero included. The 200 letters at the front keep the values over
    // 127 out of the first 128 bytes, where they would get the file refused.
    for (int i = 0; i < 256; ++i) raw += static_cast<char>(i);
    while (raw.size() < 300000) raw += "filler line\r\n";
    const CopyCase cases[] = {
        {"one file, byte for byte", {{"raw", raw}}, {"raw"}, {}, raw, ""},
        {"banners between files", {short_a, short_b}, {"a.txt", "b.txt"}, {},
         banner("a.txt") + "a1\na2\n" + banner("b.txt") + "b1\nb2\n", ""},
        {"piped input, then a file", {short_a}, {"a.txt"}, "p1\r\np2\n",
         "p1\r\np2\n" + banner("a.txt") + "a1\na2\n", ""},
        {"piped input alone", {}, {}, raw, raw, ""},
        {"+linenum does not touch piped input", {}, {"+3", "+/p2"}, "p1\np2\np3\n", "p1\np2\np3\n",
         ""},
        {"+linenum skips in the first file", {{"a.txt", numbered("a", 1, 5)}}, {"+4", "a.txt"}, {},
         numbered("a", 4, 5), ""},
        {"leading carriage returns are kept", {{"cr", "\r\rtext\r\n"}}, {"cr"}, {}, "\r\rtext\r\n",
         ""},
        {"a leading form feed becomes a clear", {{"ff", "\fpage\n"}}, {"ff"}, {},
         clear_screen + "page\n", ""},
        {"carriage returns, then a form feed", {{"ff", "\r\r\fpage\n"}}, {"ff"}, {},
         clear_screen + "page\n", ""},
        {"-c clears before each file", {short_a, short_b}, {"-c", "a.txt", "b.txt"}, {},
         clear_screen + banner("a.txt") + "a1\na2\n" + clear_screen + banner("b.txt") + "b1\nb2\n",
         ""},
        {"a form feed that is not first stays", {{"ff", "x\fy\n"}}, {"ff"}, {}, "x\fy\n", ""},
        {"refused files", {{"d/", ""}, {"bin", "\xff"}, short_a}, {"d", "nope", "bin", "a.txt"}, {},
         "\n*** d: directory ***\n\n" "\n******** bin: Not a text file ********\n\n" +
             banner("a.txt") + "a1\na2\n",
         "nope: No such file or directory\n", 1},
        {"an empty file", {{"empty", ""}}, {"empty"}, {}, "", ""},
    };
    for (const CopyCase& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        make_files(h, c.files);
        Launch launch(c.args);
        // The file is created in the test's directory, where read_file finds it under the same
        // name.
        launch.with_stdout_file("out");
        if (c.piped) launch.with_stdin(*c.piped);
        h.start(launch);
        // No key is read: leaf ends by itself.
        EXPECT_EQ(h.wait_for_exit(), ExitStatus::code(c.status));
        // Read only after leaf has ended, since until then part of the output may not have been
        // written.
        std::string copy = h.read_file("out");
        // Compared with == inside EXPECT_TRUE because EXPECT_EQ would print both strings on a
        // failure, and the raw case is 300000 bytes long. The sizes and the first 200 bytes are
        // reported instead.
        EXPECT_TRUE(copy == c.copy) << "the copy differs; " << copy.size() << " bytes for "
                                    << c.copy.size() << ", first 200: "
                                    << testing::PrintToString(copy.substr(0, 200));
        // Checks as well that no prompt has reached the terminal.
        EXPECT_EQ(h.written(), c.terminal);
        EXPECT_EQ(h.modes(), h.initial_modes());
    }
}

// On Linux every write to /dev/full fails for lack of space. The input is only 3 bytes, so if
// output is buffered the error may not appear until the final flush, and it must still be reported
// and give status 1.
TEST(FileSequence, CopyThatCannotBeWrittenFails) {
    Harness h;
    h.write_file("a.txt", "a1\n");
    h.start(Launch{"a.txt"}.with_stdout_file("/dev/full"));
    EXPECT_EQ(h.wait_for_exit(), ExitStatus::code(1));
    EXPECT_EQ(h.written(), "leaf: write error: No space left on device\n");
}

// --- names that leaf expands itself -----------------------------------------

TEST(FileSequence, WildcardsLeftByTheShellAreExpanded) {
    // In the first case c.dat does not match, and the two names that do are treated like names
    // given one by one, banners and prompt included. In the second the file called "x*" exists, so
    // the name is taken literally: xa is not paged although the pattern would match it, and a
    // single file has no banner.
    const SequenceCase cases[] = {
        {"*.TXT matches without regard to case, sorted",
         {{"b.txt", "b1\n"}, {"A.txt", "A1\n"}, {"c.dat", "c1\n"}},
         {"*.TXT"},
         {},
         banner("A.txt") + "A1\n" + next_file_prompt("b.txt"),
         {{" ", banner_over_prompt("b.txt") + "b1\n"}}},
        {"a name with a wildcard in it, given by the shell, is paged once",
         {{"x*", "star\n"}, {"xa", "other\n"}},
         {"x*"},
         {},
         "star\n",
         {}},
    };
    for (const SequenceCase& c : cases) run_session(c);
}

}  // namespace
}  // namespace leaf::e2e
