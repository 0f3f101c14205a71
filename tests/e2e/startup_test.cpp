// Start-up of the real leaf in a terminal.
#include "harness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace leaf::e2e {
namespace {

// With no file name and the terminal as input there is nothing to page, so leaf must end by itself
// with status 1. No key is sent here.
TEST(Startup, NoNamesWithTerminalInputIsAUsageError) {
    Harness h;
    h.start({});
    EXPECT_EQ(h.wait_for_exit(), ExitStatus::code(1));
    EXPECT_EQ(h.written(), "Usage: leaf [-cdfln] [+linenum | +/pattern] name1 name2 ...\n");
    // The same line is expected with a different ending: the line feed leaf wrote comes out of the
    // terminal as \r\n, the usual output processing of a terminal in its normal modes.
    EXPECT_EQ(h.output(), "Usage: leaf [-cdfln] [+linenum | +/pattern] name1 name2 ...\r\n");
    EXPECT_EQ(h.screen_text(), "Usage: leaf [-cdfln] [+linenum | +/pattern] name1 name2 ...\n");
    EXPECT_EQ(h.modes(), h.initial_modes());
}

// Ends in its own line feed, so the --help answer is this line with the manual line simply
// appended.
const std::string usage = "Usage: leaf [-cdfln] [+linenum | +/pattern] name1 name2 ...\n";

TEST(Startup, HelpAndVersionAnswerOnStandardOutput) {
    struct Case {
        std::vector<std::string> args;
        std::string answer;
    };
    // The third case puts an option before --help and an existing file after it: the answer must
    // still be the help text alone, with nothing of a.txt.
    const Case cases[] = {
        {{"--help"}, usage + "The commands and keys are in the manual: man leaf\n"},
        {{"--version"}, "leaf 1.0\n"},
        {{"-c", "--help", "a.txt"}, usage + "The commands and keys are in the manual: man leaf\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        Harness h;
        h.write_file("a.txt", "text\n");
        // Standard output goes to a file while the terminal stays attached, so an answer sent to
        // the wrong place would show up in written().
        h.start(Launch(c.args).with_stdout_file("out"));
        EXPECT_EQ(h.wait_for_exit(), ExitStatus::code(0));
        EXPECT_EQ(h.read_file("out"), c.answer);
        EXPECT_EQ(h.written(), "") << "nothing on the terminal";
    }
}

// "--helpme" begins with "--help", so this fails if leaf compares only the start of the word.
TEST(Startup, AnyOtherOptionWithoutANameIsStillTheUsageError) {
    Harness h;
    h.start({"--helpme"});
    EXPECT_EQ(h.wait_for_exit(), ExitStatus::code(1));
    EXPECT_EQ(h.written(), usage);
}

// The LEAF variable's options come before the command line's: alone they
// hold, and the command line's own come after them and win.
TEST(Startup, DefaultOptionsFromTheEnvironment) {
    // 100 lines are more than the largest page below, 23, so leaf stops at a prompt in every case
    // and the wait for a key read can end.
    std::string text;
    for (int i = 1; i <= 100; ++i) text += "line " + std::to_string(i) + "\n";
    struct Case {
        const char* what;
        const char* leaf;
        std::vector<std::string> args;
        int page;       // the rows of the first screenful
        bool numbered;  // -N
    };
    // In the third case -5 replaces the -10 from LEAF, but -N still holds: options are overridden
    // one by one, not as a set.
    const Case cases[] = {
        {"none", nullptr, {}, 23, false},
        {"LEAF alone", "-N -10", {}, 10, true},
        {"LEAF and the command line's options", "-N -10", {"-5"}, 5, true},
        {"the command line's alone", nullptr, {"-N", "-5"}, 5, true},
        {"LEAF's words that are no options are passed over", "x.txt -N", {}, 23, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Harness h;
        h.write_file("a.txt", text);
        Launch launch(c.args);
        launch.args.push_back("a.txt");
        if (c.leaf) launch.with_env("LEAF", c.leaf);
        h.start(launch);
        h.wait_for_key_read();
        // Rows count from 0, so a page of 5 lines fills rows 0 to 4 and the prompt, with the
        // cursor, is on row 5.
        EXPECT_EQ(h.cursor().row, c.page) << h.screen_text();
        // The number is right-aligned in 7 columns and followed by a space: 6 blanks before "5", 5
        // blanks before "10" or "23". The padding chosen here is right only for pages below 100.
        EXPECT_EQ(h.row(c.page - 1), std::string(c.numbered ? std::string(c.page < 10 ? 6 : 5, ' ') +
                                                                  std::to_string(c.page) + " "
                                                            : "") +
                                         "line " + std::to_string(c.page))
            << h.screen_text();
        h.press({"q"});
        EXPECT_EQ(h.wait_for_exit(), ExitStatus::code(0));
    }
}

// The status whichever way leaf ends: 1 when any input named could not be
// paged or copied.
TEST(Startup, ExitStatus) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        bool redirected;  // output to a file: a copy, no key read
        std::vector<std::string> keys;
        int status;
    };
    // In the copy cases a good a.txt follows the bad name, so the status 1 must outlast a later
    // success. The last case has the bad name at the end instead.
    const Case cases[] = {
        {"a file paged to its end", {"a.txt"}, false, {}, 0},
        {"a file copied", {"a.txt"}, true, {}, 0},
        {"quit", {"long.txt"}, false, {"q"}, 0},
        {"a missing file copied over", {"nosuch.txt", "a.txt"}, true, {}, 1},
        {"a binary file copied over", {"bin", "a.txt"}, true, {}, 1},
        {"a directory copied over", {"dir", "a.txt"}, true, {}, 1},
        {"a missing file, then quit", {"nosuch.txt", "long.txt"}, false, {" ", "q"}, 1},
        {"a missing file, then the break key", {"nosuch.txt", "long.txt"}, false, {" ", keys::ctrl_c},
         1},
        {"a missing file, then :q", {"nosuch.txt", "long.txt"}, false, {" ", ":q"}, 1},
        {"a missing file last", {"a.txt", "nosuch.txt"}, false, {}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Harness h;
        h.write_file("a.txt", "text\n");
        // 100 empty lines overflow the screen, so leaf is still reading keys when the quit
        // arrives; the one line of a.txt fits and needs none.
        h.write_file("long.txt", std::string(100, '\n'));
        h.write_file("bin", std::string("\x01\xff\xfe", 3));
        h.make_dir("dir");
        Launch launch(c.args);
        if (c.redirected) launch.with_stdout_file("out");
        h.start(launch);
        // With an empty list nothing is typed, and leaf has to reach its end unaided.
        h.press(c.keys);
        EXPECT_EQ(h.wait_for_exit(), ExitStatus::code(c.status));
        EXPECT_EQ(h.modes(), h.initial_modes());
    }
}

TEST(Startup, AnInputThatIsTheOutputIsPassedOver) {
    Harness h;
    // all.txt is named between two ordinary files, so the copy of b.txt proves that leaf goes on
    // after the refusal.
    h.write_file("a.txt", "first\n");
    h.write_file("all.txt", "old\n");
    h.write_file("b.txt", "second\n");
    // As `leaf *.txt >> all.txt` would: the output is one of the inputs.
    Launch launch{"a.txt", "all.txt", "b.txt"};
    launch.with_stdout_file("all.txt");
    h.start(launch);
    // Passing over one input counts as a failure, even though the other two were copied.
    EXPECT_EQ(h.wait_for_exit(), ExitStatus::code(1));
    EXPECT_EQ(h.written(), "leaf: all.txt: input file is output file\n");
    // The "old" line is not expected, and all.txt gets no header of its own: the file holds just
    // the two copies, while the message went to the terminal.
    EXPECT_EQ(h.read_file("all.txt"),
              "::::::::::::::\na.txt\n::::::::::::::\nfirst\n"
              "::::::::::::::\nb.txt\n::::::::::::::\nsecond\n")
        << "the rest copied, all.txt itself not read";
}

}  // namespace
}  // namespace leaf::e2e
