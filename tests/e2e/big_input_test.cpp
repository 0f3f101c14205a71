// Inputs past the old 16-bit limits end to end: line numbers and percentages
// beyond 32767 lines, counts past 32767, and a file that shrinks while it
// is paged.
#include "harness.h"
#include "pager_bytes.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

namespace leaf::e2e {
namespace {

constexpr int total = 40000;

// The prompt once the first `shown` lines of the 40000-line file are read.
std::string prompt_after(const std::string& file, int shown) {
    int64_t offset = 0;
    for (int line = 0; line < shown; ++line)
        offset = static_cast<int64_t>(file.find('\n', static_cast<std::size_t>(offset))) + 1;
    int64_t percent = offset * 100 / static_cast<int64_t>(file.size());
    return standout_on + "--Leaf--(" + std::to_string(percent) + "%)" + standout_off;
}

// The report of a skip; a screenful that follows it starts with "\r".
std::string skip_report(int lines) {
    return "\r\r" + erase_line + "\n...skipping " + std::to_string(lines) + " lines\n\n";
}

TEST(BigInput, LineNumbersAndPercentagesPast32767Lines) {
    const std::string file = numbered(1, total);
    struct Step {
        std::string keys;
        std::string expected;
    };
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string first;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"+35000 starts at line 35000",
         {"+35000"},
         numbered(35000, 35022) + prompt_after(file, 35022),
         {{"=", "\r" + erase_line + "35022"}}},
        {"skips that add up past 32767",
         {},
         numbered(1, 23) + prompt_after(file, 23),
         {{"17000s",
           skip_report(17000) + "\r" + numbered(17024, 17046) + prompt_after(file, 17046)},
          {".", skip_report(17000) + "\r" + numbered(34047, 34069) + prompt_after(file, 34069)},
          {"=", "\r" + erase_line + "34069"}}},
        {"the product of f is taken whole",
         {},
         numbered(1, 23) + prompt_after(file, 23),
         {{"1500f", skip_report(34500) + "\r" + numbered(34524, 34546) + prompt_after(file, 34546)},
          {"=", "\r" + erase_line + "34546"},
          {"z", "\rline 34547\n" + numbered(34548, 34569) +
                    prompt_after(file, 34569)}}},
        {"the last screenful",
         {"+39978"},
         numbered(39978, 40000),
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.write_file("big.txt", file);
        std::vector<std::string> args = c.args;
        args.push_back("big.txt");
        h.start(Launch(args));
        std::optional<ExitStatus> ended = h.wait_for_key_read_or_exit();
        EXPECT_EQ(h.written(), c.first);
        for (const Step& step : c.steps) {
            SCOPED_TRACE(step.keys);
            h.mark();
            h.press({step.keys});
            h.wait_for_key_read();
            EXPECT_EQ(h.written_since_mark(), step.expected);
        }
        if (c.steps.empty()) {
            ASSERT_TRUE(ended);
            EXPECT_EQ(*ended, ExitStatus::code(0));
        }
    }
}

// More than the input stream holds at once (64 KiB), so that reads after the
// first screenful reach the file again.
TEST(BigInput, FileThatShrinksWhileItIsPagedEndsCleanly) {
    const std::string file = numbered(1, 20000);
    ASSERT_GT(file.size(), 2u * 65536u);
    struct Case {
        const char* name;
        int64_t new_size;
        std::string keys;
        std::string expected;
    };
    const Case cases[] = {
        {"redraw of an emptied file", 0, keys::ctrl_l, "\x1b[2J\x1b[H\r\r"},
        {"skip into an emptied file", 0, "9000s", skip_report(9000)},
        {"skip past a cut in the middle of a line", 70003, "9000s",
         skip_report(9000)},
        {"pages into an emptied file", 0, "500f", skip_report(11500)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.write_file("log", file);
        h.start({"log"});
        h.wait_for_key_read();
        ASSERT_EQ(::truncate(h.path("log").c_str(), static_cast<off_t>(c.new_size)), 0);
        h.mark();
        h.press({c.keys});
        EXPECT_EQ(h.wait_for_exit(), ExitStatus::code(0));
        EXPECT_EQ(h.written_since_mark(), c.expected);
        EXPECT_EQ(h.modes(), h.initial_modes());
    }
}

TEST(BigInput, ShrunkFileShowsWhatItStillHolds) {
    // Cut after line 7000, beyond the first block: the pages up to the cut
    // are shown, then the file ends.
    const std::string file = numbered(1, 12000);
    const std::string kept = numbered(1, 7000);
    Harness h;
    h.write_file("log", file);
    h.start({"log"});
    h.wait_for_key_read();
    ASSERT_EQ(::truncate(h.path("log").c_str(), static_cast<off_t>(kept.size())), 0);
    h.mark();
    h.press({"6950s"});
    h.wait_for_key_read();
    // The prompt still divides by the size the file had when it was opened.
    EXPECT_EQ(h.written_since_mark(), skip_report(6950) + "\r" + numbered(6974, 6996) +
                                          prompt_after(file, 6996));
    h.mark();
    h.press({" "});
    EXPECT_EQ(h.wait_for_exit(), ExitStatus::code(0));
    EXPECT_EQ(h.written_since_mark(), "\rline 6997" + erase_line + "\n" + numbered(6998, 7000));
}

// A page length past 32767 is the length typed: the first screenful of
// -40000 is 40000 lines, the last of them above the prompt, and a count that
// large pages as any count does.
TEST(BigInput, PageLengthsPast32767AreTheLengthTyped) {
    const std::string file = numbered(1, 100000);
    Harness h;
    h.write_file("big.txt", file);
    h.start({"-40000", "big.txt"});
    h.wait_for_key_read();
    EXPECT_EQ(h.row(22), "line 39999");
    EXPECT_EQ(h.row(23), "line 40000");
    EXPECT_EQ(h.standout_text(24), "--Leaf--(" +
                                       std::to_string(numbered(1, 40000).size() * 100 /
                                                      file.size()) + "%)");
    h.press({" "});
    h.wait_for_key_read();
    EXPECT_EQ(h.row(23), "line 80000");
    // A skip of 10000 lines, then the rest of the file within the screenful.
    h.press({"10000s"});
    EXPECT_EQ(h.wait_for_exit(), ExitStatus::code(0));
    EXPECT_EQ(h.row(23), "line 100000");
    EXPECT_NE(h.written().find("...skipping 10000 lines"), std::string::npos);
}

}  // namespace
}  // namespace leaf::e2e
