// Hostile inputs end to end: binary files, NUL bytes, a huge line, files that
// change or vanish while they are paged, FIFOs, endless devices, unreadable
// and impossible names, hundreds of names, keys typed faster than they are
// read, and output that cannot be written. Each case checks what the user
// sees and that the terminal has its modes back at the end.
#include "harness.h"
#include "pager_bytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace leaf::e2e {
namespace {

// Bytes from a fixed seed: mt19937's sequence is the same everywhere.
std::string random_bytes(size_t count, uint32_t seed) {
    std::mt19937 random(seed);
    std::string bytes;
    for (size_t i = 0; i < count; ++i) bytes += static_cast<char>(random() & 0xff);
    return bytes;
}

// The prompt as leaf writes it: standout on, the text, standout off.
std::string prompt_bytes(const std::string& text) { return "\x1b[7m" + text + "\x1b[0m"; }

// Plain ASCII text as the screen shows it: lines longer than the width
// wrapped into rows.
std::string on_screen(const std::string& text) {
    std::string rows;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        do {
            rows += line.substr(0, screen_columns) + "\n";
            line.erase(0, screen_columns);
        } while (!line.empty());
    }
    return rows;
}

// Rows filled with NUL bytes, 40 of them shown as ^@ in each.
std::string rows_of_nul_bytes(int rows) {
    std::string row;
    for (int i = 0; i < screen_columns / 2; ++i) row += "^@";
    std::string text;
    for (int i = 0; i < rows; ++i) text += row + "\n";
    return text;
}

bool ends_with(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// --- Files that are reported and not paged -----------------------------------

TEST(HostileFiles, RefusedFilesAreReportedAndLeafGoesOn) {
    struct Case {
        const char* what;
        std::function<void(Harness&)> make;
        std::string name;
        std::string message;  // what leaf writes, before the next file
    };
    const std::string too_long(256, 'n');
    const Case cases[] = {
        {"random binary bytes", [](Harness& h) { h.write_file("bin", random_bytes(4096, 7)); },
         "bin", "\n******** bin: Not a text file ********\n\n"},
        {"a byte that is no text (nor UTF-8) at the 128th place",
         [](Harness& h) { h.write_file("late", std::string(127, 'a') + "\x80" + "more text\n"); },
         "late", "\n******** late: Not a text file ********\n\n"},
        {"a directory", [](Harness& h) { h.make_dir("dir"); }, "dir", "\n*** dir: directory ***\n\n"},
        {"a missing file", [](Harness&) {}, "missing", "missing: No such file or directory\n"},
        {"a symbolic-link loop",
         [](Harness& h) {
             ASSERT_EQ(::symlink("loop2", h.path("loop1").c_str()), 0);
             ASSERT_EQ(::symlink("loop1", h.path("loop2").c_str()), 0);
         },
         "loop1", "loop1: Too many levels of symbolic links\n"},
        {"a name longer than the system allows", [](Harness&) {}, too_long,
         too_long + ": File name too long\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Harness h;
        c.make(h);
        h.write_file("after", "the next file\n");
        h.start({c.name, "after"});
        // The refused file was the first, so the next one is announced.
        h.wait_for_key_read();
        EXPECT_EQ(h.written(), c.message + prompt_bytes("--Leaf--(Next file: after)"));
        h.press({" "});
        // The refused file makes the status 1.
        EXPECT_EQ(h.wait_for_exit(), ExitStatus::code(1));
        // The banner takes the place of the prompt.
        EXPECT_EQ(h.screen_text(),
                  on_screen(c.message) + "::::::::::::::\nafter\n::::::::::::::\nthe next file\n");
        EXPECT_EQ(h.modes(), h.initial_modes());
    }
}

TEST(HostileFiles, EmptyFileEndsAtOnce) {
    Harness h;
    h.write_file("empty", "");
    h.start({"empty"});
    EXPECT_EQ(h.wait_for_exit(), ExitStatus::code(0));
    EXPECT_EQ(h.written(), "");
    EXPECT_EQ(h.modes(), h.initial_modes());
}

TEST(HostileFiles, UnreadableFileIsReported) {
    Harness h;
    h.write_file("secret", "nobody may read this\n", 0000);
    Launch launch{"secret"};
    if (::geteuid() == 0) {
        // Permissions do not stop root: the case runs as nobody.
        if (::access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "root, and no setpriv";
        ASSERT_EQ(::chmod(h.dir().c_str(), 0755), 0);
        launch = Launch{"--reuid=65534", "--regid=65534", "--clear-groups", leaf_binary, "secret"};
        launch.with_program("/usr/bin/setpriv");
    }
    h.start(launch);
    EXPECT_EQ(h.wait_for_exit(), ExitStatus::code(1));
    EXPECT_EQ(h.written(), "secret: Permission denied\n");
    EXPECT_EQ(h.modes(), h.initial_modes());
}

// --- Contents that are paged -------------------------------------------------

TEST(HostileFiles, BinaryAfterATextLookingStartIsPaged) {
    // Only the first 128 bytes are tested; the rest reaches the terminal as
    // it is, whatever it does there, but the prompt follows and q ends.
    Harness h;
    std::string start = numbered(1, 16);
    start.resize(128, 'x');
    h.write_file("mixed", start + random_bytes(8192, 11));
    h.start({"mixed"});
    h.wait_for_key_read();
    EXPECT_TRUE(std::regex_search(h.written(), std::regex("\x1b\\[7m--Leaf--\\([0-9]+%\\)\x1b\\[0m$")))
        << "no prompt at the end of the first screenful";
    EXPECT_TRUE(h.modes().pager_modes()) << h.modes();
    h.press({"q"});
    EXPECT_EQ(h.wait_for_exit(), ExitStatus::code(0));
    EXPECT_EQ(h.modes(), h.initial_modes());
}

TEST(HostileFiles, NulBytesShowAsCarets) {
    Harness h;
    h.write_file("nul", std::string("a\0b\0c\n\0\0\0\nend\n", 13));
    h.start({"nul"});
    EXPECT_EQ(h.wait_for_exit(), ExitStatus::code(0));
    EXPECT_EQ(h.screen_text(), "a^@b^@c\n^@^@^@\nend\n");
    EXPECT_EQ(h.modes(), h.initial_modes());
}

TEST(HostileFiles, FormFeedInsideAUtf8CharacterKeepsTheColumns) {
    // The terminal shows the lead byte before ^L on its own and the
    // continuation byte after it as one more character, so the line reaches
    // the width at ^L; the prompt then starts a row of its own.
    Harness h;
    h.write_file("broken", std::string(130, 't') + "\n" + std::string(77, 'a') + "\xe9\f\x90\n" +
                               numbered(1, 30));
    h.start({"broken"});
    h.wait_for_key_read();
    EXPECT_EQ(h.row(2), std::string(77, 'a') + "\xef\xbf\xbd^L");  // U+FFFD for the lone lead byte
    EXPECT_EQ(h.row(3).substr(0, 9), "--Leaf--(");
    EXPECT_TRUE(h.standout(3, 0));
    h.press({"q"});
    EXPECT_EQ(h.wait_for_exit(), ExitStatus::code(0));
    EXPECT_EQ(h.modes(), h.initial_modes());
}

TEST(HostileFiles, FileOfNulBytesIsPagedInRows) {
    // No newline at all: every 40 bytes, shown as ^@, fill a row.
    Harness h;
    h.write_file("zeros", std::string(100000, '\0'));
    h.start({"zeros"});
    h.wait_for_key_read();
    EXPECT_EQ(h.screen_text(), rows_of_nul_bytes(23) + "--Leaf--(0%)\n");  // 23 * 40 bytes read
    EXPECT_EQ(h.standout_text(23), "--Leaf--(0%)");
    h.press({"="});
    h.wait_for_key_read();
    EXPECT_EQ(h.row(23), "0");
    h.press({"q"});
    EXPECT_EQ(h.wait_for_exit(), ExitStatus::code(0));
    EXPECT_EQ(h.modes(), h.initial_modes());
}

TEST(HostileFiles, TenMegabyteLine) {
    Harness h;
    const std::string huge(10 * 1024 * 1024, 'x');
    h.write_file("huge", huge + "\nafter\n");
    h.start({"huge"});
    h.wait_for_key_read();
    // Folded at the width: 23 rows of 80, nothing more read.
    for (int row = 0; row < 23; ++row) EXPECT_EQ(h.row(row), std::string(80, 'x')) << row;
    EXPECT_EQ(h.standout_text(23), "--Leaf--(0%)");
    h.press({"="});
    h.wait_for_key_read();
    EXPECT_EQ(h.row(23), "0");  // no line ended yet
    // One skipped line is the rest of the huge one.
    h.press({"s"});
    EXPECT_EQ(h.wait_for_exit(), ExitStatus::code(0));
    std::vector<std::string> rows = h.screen();
    EXPECT_EQ(rows[21], "...skipping 1 line");
    EXPECT_EQ(rows[23], "after");
    EXPECT_EQ(h.modes(), h.initial_modes());
}

TEST(HostileFiles, FileDeletedWhilePagedIsReadToItsEnd) {
    Harness h;
    h.write_file("doomed", numbered(1, 40));
    h.start({"doomed"});
    h.wait_for_key_read();
    ASSERT_EQ(::unlink(h.path("doomed").c_str()), 0);
    h.press({" "});
    EXPECT_EQ(h.wait_for_exit(), ExitStatus::code(0));
    EXPECT_EQ(h.row(24 - 1), "line 40");
    EXPECT_EQ(h.modes(), h.initial_modes());
}

TEST(HostileFiles, FileTruncatedWhilePagedEndsWhereItNowEnds) {
    // Larger than the stream's block, so that the redraw has to read again.
    Harness h;
    h.write_file("shrinking", numbered(1, 20000));
    h.start({"shrinking"});
    h.press({" ", " "});
    h.wait_for_key_read();
    EXPECT_EQ(h.row(23), "line 69");
    ASSERT_EQ(::truncate(h.path("shrinking").c_str(),
                         static_cast<off_t>(numbered(1, 50).size())), 0);
    // The redraw goes back to the top of the screenful (line 47), which the
    // file still holds up to line 50, and there the file ends.
    h.press({keys::ctrl_l});
    EXPECT_EQ(h.wait_for_exit(), ExitStatus::code(0));
    EXPECT_EQ(h.screen_text(), "line 47\nline 48\nline 49\nline 50\n");
    EXPECT_EQ(h.modes(), h.initial_modes());
}

TEST(HostileFiles, FileTruncatedToNothingEndsAtTheRedraw) {
    Harness h;
    h.write_file("vanishing", numbered(1, 20000));
    h.start({"vanishing"});
    h.wait_for_key_read();
    ASSERT_EQ(::truncate(h.path("vanishing").c_str(), 0), 0);
    h.press({keys::ctrl_l});
    EXPECT_EQ(h.wait_for_exit(), ExitStatus::code(0));
    EXPECT_EQ(h.screen_text(), "");
    EXPECT_EQ(h.modes(), h.initial_modes());
}

// Opens the FIFO for writing (which waits until leaf has opened its end) and
// writes the text; the descriptor, still open, or -1.
int write_to_fifo(const std::string& path, const std::string& text) {
    int writer = ::open(path.c_str(), O_WRONLY);
    if (writer < 0) return -1;
    if (::write(writer, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        ::close(writer);
        return -1;
    }
    return writer;
}

TEST(HostileFiles, FifoIsPagedWithoutPercentage) {
    Harness h;
    ASSERT_EQ(::mkfifo(h.path("fifo").c_str(), 0644), 0);
    h.start({"fifo"});
    int writer = write_to_fifo(h.path("fifo"), numbered(1, 30));
    ASSERT_GE(writer, 0);
    ::close(writer);
    h.wait_for_key_read();
    EXPECT_EQ(h.row(22), "line 23");
    EXPECT_EQ(h.standout_text(23), "--Leaf--");
    h.press({" "});
    EXPECT_EQ(h.wait_for_exit(), ExitStatus::code(0));
    EXPECT_EQ(h.row(23), "line 30");
    EXPECT_EQ(h.modes(), h.initial_modes());
}

TEST(HostileFiles, StalledFifoEndsWithTheBreakKey) {
    // The writer stays but writes no more: leaf waits for the rest of its
    // first screenful, and the break key still ends it.
    Harness h;
    ASSERT_EQ(::mkfifo(h.path("fifo").c_str(), 0644), 0);
    h.start({"fifo"});
    int writer = write_to_fifo(h.path("fifo"), numbered(1, 5));
    ASSERT_GE(writer, 0);
    h.wait_for_file_read("fifo");
    h.send(keys::ctrl_c);
    EXPECT_EQ(h.wait_for_exit(), ExitStatus::code(0));
    ::close(writer);
    // No key has been read, but the key modes are on from the start: the
    // terminal echoes nothing, and there is only the quit's line feed. The
    // five lines were still waiting in leaf's output buffer for the rest of
    // the screenful.
    EXPECT_EQ(h.written(), "\n");
    EXPECT_EQ(h.modes(), h.initial_modes());
}

TEST(HostileFiles, DevZeroIsPagedAndLeftWithQ) {
    Harness h;
    h.start({"/dev/zero"});
    h.wait_for_key_read();
    EXPECT_EQ(h.screen_text(), rows_of_nul_bytes(23) + "--Leaf--\n");
    EXPECT_EQ(h.standout_text(23), "--Leaf--");
    h.press({"q"});
    EXPECT_EQ(h.wait_for_exit(), ExitStatus::code(0));
    EXPECT_EQ(h.row(23), "");  // the prompt erased
    EXPECT_EQ(h.modes(), h.initial_modes());
}

// A newline never comes: the command reads on until the break key, which
// cancels it; leaf is at its prompt again, where it stood.
TEST(HostileFiles, EndlessReadOnDevZeroIsCancelledByTheBreakKey) {
    struct Case {
        const char* what;
        std::vector<std::string> keys;
    };
    const Case cases[] = {
        {"a skip", {"f"}},
        {"a search", {"/", "never" + keys::enter}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Harness h;
        h.start({"/dev/zero"});
        h.press(c.keys);
        h.wait_for_bytes_read(h.bytes_read() + (64 << 20));  // 64 MiB more of /dev/zero
        h.send(keys::ctrl_c);
        ASSERT_FALSE(h.wait_for_key_read_or_exit()) << "the break key ended leaf";
        EXPECT_EQ(h.standout_text(h.cursor().row), "--Leaf--");
        h.press({"q"});
        EXPECT_EQ(h.wait_for_exit(), ExitStatus::code(0));
        EXPECT_EQ(h.modes(), h.initial_modes());
    }
}

// A log that grows while it is paged: the percentage is of what the file
// holds now, never past 100.
TEST(HostileFiles, GrowingFileNeverShowsMoreThanAHundredPercent) {
    Harness h;
    h.write_file("growing.log", numbered(1, 30));
    h.start({"growing.log"});
    h.wait_for_key_read();
    {
        std::ofstream more(h.path("growing.log"), std::ios::app);
        more << numbered(31, 300);
    }
    h.press({" "});
    h.wait_for_key_read();
    std::smatch percent;
    std::string prompt = h.standout_text(24);
    ASSERT_TRUE(std::regex_match(prompt, percent, std::regex("--Leaf--\\(([0-9]+)%\\)"))) << prompt;
    EXPECT_LE(std::stoi(percent[1].str()), 100);
    h.press({"q"});
    EXPECT_EQ(h.wait_for_exit(), ExitStatus::code(0));
}

// --- Patterns ----------------------------------------------------------------

TEST(HostilePatterns, ClassInTheLastBytesOfTheProgramIsTooLong) {
    // Five classes of 95 members, a dot and twelve letters fill 510 of the
    // program's 512 bytes; the class after them has no room for a member.
    const std::string full = "[ -~][ -~][ -~][ -~][ -~]." + std::string(12, 'a');
    struct Case {
        const char* what;
        std::string pattern;
        std::string message;
    };
    const Case cases[] = {
        {"a class in the last two bytes", full + "[ -~]", "Regular expression too long"},
        {"a literal in the last two bytes", full + "b", "Regular expression too long"},
        {"a small class with room for the end item",
         "[ -~][ -~][ -~][ -~][ -~]" + std::string(10, 'a') + "[x]", "Pattern not found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Harness h;
        h.write_file("text", numbered(1, 30));
        h.start({"+/" + c.pattern, "text"});
        h.wait_for_key_read();
        EXPECT_EQ(h.standout_text(0), c.message);
        h.press({"q"});
        EXPECT_EQ(h.wait_for_exit(), ExitStatus::code(0));
        EXPECT_EQ(h.modes(), h.initial_modes());
    }
}

// --- Names -------------------------------------------------------------------

TEST(HostileNames, LongestNameIsPagedAndAnnounced) {
    const std::string name(255, 'n');
    Harness h;
    h.write_file(name, numbered(1, 30));
    h.write_file("first", numbered(1, 30));
    h.start({"first", name});
    h.press({":n"});
    h.wait_for_key_read();
    EXPECT_NE(h.written().find("\n...Skipping to file " + name + "\n\n"), std::string::npos);
    EXPECT_TRUE(ends_with(h.written(), prompt_bytes("--Leaf--(Next file: " + name + ")")));
    h.mark();
    h.press({" "});
    h.wait_for_key_read();
    // The banner holds the whole name, over four rows.
    EXPECT_NE(h.written_since_mark().find("\n" + name + "\n::::::::::::::\nline 1\n"),
              std::string::npos);
    EXPECT_EQ(h.row(23), "line 21");
    h.press({"q"});
    EXPECT_EQ(h.wait_for_exit(), ExitStatus::code(0));
    EXPECT_EQ(h.modes(), h.initial_modes());
}

TEST(HostileNames, NameWithANewlineIsPaged) {
    Harness h;
    h.write_file("two\nlines", "inside\n");
    h.start({"two\nlines", "missing\nname"});
    EXPECT_EQ(h.wait_for_exit(), ExitStatus::code(1)) << "the second name is missing";
    EXPECT_EQ(h.written(), "::::::::::::::\ntwo^Jlines\n::::::::::::::\ninside\n"
                           "missing^Jname: No such file or directory\n");
    EXPECT_EQ(h.modes(), h.initial_modes());
}

TEST(HostileNames, EscapeBytesInANameDoNotReachTheTerminal) {
    // A name is text from anywhere: its control bytes are shown as ^X, so
    // that it cannot clear the screen or leave the terminal in reverse video.
    Harness h;
    h.write_file("kept", "the screen stays\n");
    h.start({"kept", "no\x1b[7msuch\x1b[2J"});
    EXPECT_EQ(h.wait_for_exit(), ExitStatus::code(1)) << "the second name is missing";
    EXPECT_EQ(h.screen_text(),
              "::::::::::::::\nkept\n::::::::::::::\nthe screen stays\n"
              "no^[[7msuch^[[2J: No such file or directory\n");
    for (int col = 0; col < screen_columns; ++col) EXPECT_FALSE(h.standout(4, col)) << col;
    EXPECT_EQ(h.modes(), h.initial_modes());
}

TEST(HostileNames, EscapeBytesInANameReachNoAnnouncementOrPrompt) {
    Harness h;
    const std::string name = "x\x1b[2Jy";
    h.write_file("kept", numbered(1, 30));
    h.write_file(name, numbered(1, 30));
    h.start({"kept", name});
    h.press({":n"});
    h.wait_for_key_read();
    EXPECT_NE(h.screen_text().find("line 21\n"), std::string::npos) << "the screen was cleared";
    EXPECT_NE(h.screen_text().find("...Skipping to file x^[[2Jy\n"), std::string::npos);
    EXPECT_NE(h.screen_text().find("--Leaf--(Next file: x^[[2Jy)"), std::string::npos);
    h.press({" "});
    h.wait_for_key_read();
    EXPECT_NE(h.screen_text().find("::::::::::::::\nx^[[2Jy\n::::::::::::::\n"), std::string::npos);
    h.press({":f"});
    h.wait_for_key_read();
    EXPECT_NE(h.screen_text().find("\"x^[[2Jy\" line 21"), std::string::npos);
    h.press({"q"});
    EXPECT_EQ(h.wait_for_exit(), ExitStatus::code(0));
    EXPECT_EQ(h.modes(), h.initial_modes());
}

// A prompt wider than the screen wraps over several rows; all of them go
// before what comes next, and none stays above the file's banner.
TEST(HostileNames, PromptWiderThanTheScreenLeavesNoTrace) {
    const std::string name(255, 'n');
    Harness h;
    h.write_file("first", numbered(1, 30));
    h.write_file(name, numbered(1, 3));
    h.start({"first", name});
    h.press({":n", " "});
    EXPECT_EQ(h.wait_for_exit(), ExitStatus::code(0));
    for (const std::string& row : h.screen())
        EXPECT_EQ(row.find("Next file"), std::string::npos) << h.screen_text();
    for (const std::string& row : h.scrollback())
        EXPECT_EQ(row.find("Next file"), std::string::npos) << "scrolled off: " << row;
}

// f000, f001 ... each file holding 30 lines that name it.
std::vector<std::string> many_names(Harness& h, int count) {
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "f%03d", i);
        names.push_back(name);
        h.write_file(name, numbered(name, 1, 30));
    }
    return names;
}

TEST(HostileNames, ManyNamesArePaged) {
    Harness h;
    std::vector<std::string> names = many_names(h, 600);
    h.start(Launch{names});
    h.wait_for_key_read();
    EXPECT_EQ(h.screen_text().substr(0, 35), "::::::::::::::\nf000\n::::::::::::::\n");
    h.press({"q"});
    EXPECT_EQ(h.wait_for_exit(), ExitStatus::code(0));
    EXPECT_EQ(h.modes(), h.initial_modes());
}

// Far more names than a fixed area would hold, typed or found by a wildcard
// leaf expands itself: with the output redirected every file is copied, in
// the order of the words and each wildcard's names sorted.
TEST(HostileNames, ManyNamesAreAllCopied) {
    struct Case {
        const char* what;
        bool typed;  // the names as words, last first; else the one word f*
    };
    const Case cases[] = {{"600 names typed", true}, {"a wildcard matching 600 files", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Harness h;
        std::vector<std::string> names = many_names(h, 600);
        std::vector<std::string> args{"f*"};
        if (c.typed) args.assign(names.rbegin(), names.rend());
        std::string copy;
        for (const std::string& name : c.typed ? args : names)
            copy += "::::::::::::::\n" + name + "\n::::::::::::::\n" + numbered(name, 1, 30);
        h.start(Launch{args}.with_stdout_file("out"));
        EXPECT_EQ(h.wait_for_exit(), ExitStatus::code(0));
        std::string out = h.read_file("out");
        EXPECT_TRUE(out == copy) << out.size() << " bytes for " << copy.size()
                                 << ", first 200: " << testing::PrintToString(out.substr(0, 200));
        EXPECT_EQ(h.written(), "");
        EXPECT_EQ(h.modes(), h.initial_modes());
    }
}

// --- Keys --------------------------------------------------------------------

TEST(HostileKeys, KeysFasterThanTheyAreRead) {
    // Far more than the terminal's input queue holds, in one burst: every
    // key is taken, in order.
    Harness h;
    h.write_file("long", numbered(1, 120000));
    h.start({"long"});
    h.wait_for_key_read();
    h.send(std::string(5000, ' ') + "q");
    EXPECT_EQ(h.wait_for_exit(), ExitStatus::code(0));
    EXPECT_EQ(h.row(23), "line " + std::to_string(23 * 5001));
    EXPECT_EQ(h.modes(), h.initial_modes());
}

TEST(HostileKeys, KeysTypedBeforeLeafReadsAny) {
    // Typed while leaf starts: the terminal may still echo them, but they
    // are commands once leaf reads keys.
    Harness h;
    h.write_file("long", numbered(1, 200));
    h.start({"long"});
    h.send("  q");
    EXPECT_EQ(h.wait_for_exit(), ExitStatus::code(0));
    EXPECT_NE(h.written().find("line 69\n"), std::string::npos);
    EXPECT_EQ(h.modes(), h.initial_modes());
}

// --- Output that fails -------------------------------------------------------

TEST(HostileOutput, FailedWriteIsAnError) {
    Harness h;
    h.write_file("text", numbered(1, 10));
    h.start(Launch{"text"}.with_stdout_file("/dev/full"));
    EXPECT_EQ(h.wait_for_exit(), ExitStatus::code(1));
    EXPECT_EQ(h.written(), "leaf: write error: No space left on device\n");
    EXPECT_EQ(h.modes(), h.initial_modes());
}

TEST(HostileOutput, ClosedPipeEndsQuietly) {
    struct Case {
        const char* what;
        const char* setup;
        const char* status;  // leaf's, as the shell reports it
    };
    const Case cases[] = {
        {"killed by SIGPIPE, as cat is", "", "141"},
        {"SIGPIPE ignored: status 1", "trap '' PIPE; ", "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Harness h;
        h.write_file("big", numbered(1, 100000));  // far more than a pipe holds
        std::string script = std::string(c.setup) + "\"$LEAF_BINARY\" big | head -1; echo \"leaf ${PIPESTATUS[0]}\"";
        h.start(Launch{"-c", script}.with_program("/bin/bash").with_env("LEAF_BINARY", leaf_binary));
        EXPECT_EQ(h.wait_for_exit(), ExitStatus::code(0));
        EXPECT_EQ(h.written(), std::string("line 1\nleaf ") + c.status + "\n");
        EXPECT_EQ(h.modes(), h.initial_modes());
    }
}

}  // namespace
}  // namespace leaf::e2e
