// The search back of the real leaf in a terminal: ? with its line editor from
// the middle of a file, n and N after / and after ?, counts, the dot, the
// apostrophe, the message when nothing is found, and the bell where nothing
// can be read again.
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

int prompt_row(const Harness& h) { return h.cursor().row; }
std::string standout_line(const Harness& h) { return h.standout_text(prompt_row(h)); }

// A screen drawn afresh from the file's row first: rows first to first + 22
// on screen rows 0 to 22, the prompt below them.
void expect_drawn_from(const Harness& h, int first) {
    for (int i = 0; i < 23; ++i)
        ASSERT_EQ(h.row(i), row_text(first + i)) << "screen row " << i << "\n" << h.screen_text();
    EXPECT_EQ(prompt_row(h), 23);
    EXPECT_EQ(standout_line(h).rfind("--Leaf--", 0), 0u) << h.row(23);
}

// A screenful that scrolled in from the file's row first: rows first to
// first + 22 on screen rows 1 to 23, the prompt below them.
void expect_scrolled_from(const Harness& h, int first, const std::string& above) {
    EXPECT_EQ(h.row(0), above);
    for (int i = 0; i < 23; ++i)
        ASSERT_EQ(h.row(1 + i), row_text(first + i)) << "screen row " << 1 + i;
    EXPECT_EQ(standout_line(h).rfind("--Leaf--", 0), 0u) << h.row(24);
}

class BackwardSearchE2e : public ::testing::Test {
protected:
    // leaf rows.txt, paged on twice: rows 47 to 69 on the screen.
    void start_in_the_middle() {
        h.write_file("rows.txt", rows_text());
        h.start({"rows.txt"});
        h.press({" ", " "});
        h.wait_for_key_read();
        expect_scrolled_from(h, 47, "row 46");
    }
    Harness h;
};

TEST_F(BackwardSearchE2e, QuestionMarkFindsTheNearestMatchAboveTheScreen) {
    start_in_the_middle();
    h.press({"?", "t", "e", "n"});
    h.wait_for_key_read();
    EXPECT_EQ(h.row(prompt_row(h)), "?ten") << "the pattern is typed on the bottom line";
    h.press({keys::enter});
    h.wait_for_key_read();
    // Row 40 is the nearest above row 47; it comes under rows 38 and 39, on a
    // screen drawn afresh.
    expect_drawn_from(h, 38);
    EXPECT_EQ(h.row(2), "row 40 ten");
}

TEST_F(BackwardSearchE2e, NGoesOnTheWayOfTheLastSearchAndCapitalNTheOther) {
    start_in_the_middle();
    h.press({"?", "ten", keys::enter});
    h.wait_for_key_read();
    expect_drawn_from(h, 38);

    // After ? n goes back: from above row 38, row 30.
    h.press({"n"});
    h.wait_for_key_read();
    expect_drawn_from(h, 28);

    // N goes forward from the reading position, after row 50: row 60, under
    // the skip message.
    h.press({"N"});
    h.wait_for_key_read();
    expect_scrolled_from(h, 58, "...skipping");

    // N left the way as it was: n goes back again, from above row 58.
    h.press({"n"});
    h.wait_for_key_read();
    expect_drawn_from(h, 48);

    // After / n goes forward and N back.
    h.press({"/", "ten", keys::enter});
    h.wait_for_key_read();
    expect_scrolled_from(h, 78, "...skipping");
    h.press({"n"});
    h.wait_for_key_read();
    expect_scrolled_from(h, 108, "...skipping");
    h.press({"N"});
    h.wait_for_key_read();
    expect_drawn_from(h, 98);
}

// A ? given up on the prompt line (Backspace on it empty) searches nothing
// and leaves the way of n as the last search went.
TEST_F(BackwardSearchE2e, AnAbandonedQuestionMarkLeavesTheWay) {
    start_in_the_middle();
    // Row 70, the first line read, starts the screenful.
    h.press({"/", "ten", keys::enter});
    h.wait_for_key_read();
    expect_scrolled_from(h, 70, "row 69");
    h.press({"?", "x", keys::backspace, keys::backspace});
    h.wait_for_key_read();
    EXPECT_EQ(standout_line(h).rfind("--Leaf--", 0), 0u) << h.row(prompt_row(h));
    h.press({"n"});
    h.wait_for_key_read();
    expect_scrolled_from(h, 98, "...skipping");
}

TEST_F(BackwardSearchE2e, CountsTheDotAndAnEmptyPattern) {
    start_in_the_middle();
    // The second match going back: row 30.
    h.press({"2", "?", "ten", keys::enter});
    h.wait_for_key_read();
    expect_drawn_from(h, 28);
    // The dot searches back again with the same count, asking for nothing:
    // rows 20 and 10 above row 28, so row 10.
    h.mark();
    h.press({"."});
    h.wait_for_key_read();
    expect_drawn_from(h, 8);
    EXPECT_EQ(h.written_since_mark().find("?ten"), std::string::npos) << "nothing asked for";
    // An empty pattern is the last one: from the last screen (rows 178 to
    // 200), row 170.
    h.press({keys::end, "?", keys::enter});
    h.wait_for_key_read();
    expect_drawn_from(h, 168);
}

TEST_F(BackwardSearchE2e, NotFoundLeavesTheScreenAndTheReadingPlace) {
    start_in_the_middle();
    const std::vector<std::string> before = h.screen();
    h.press({"?", "row 70", keys::enter});
    h.wait_for_key_read();
    EXPECT_EQ(standout_line(h), "Pattern not found") << "row 70 is below the screen's top";
    for (int i = 0; i < 24; ++i) EXPECT_EQ(h.row(i), before[static_cast<size_t>(i)]) << i;
    // The next screenful reads on from row 70.
    h.press({" "});
    h.wait_for_key_read();
    expect_scrolled_from(h, 70, "row 69");
}

TEST_F(BackwardSearchE2e, NothingAboveTheFirstScreen) {
    h.write_file("rows.txt", rows_text());
    h.start({"rows.txt"});
    h.press({"?", "row", keys::enter});
    h.wait_for_key_read();
    EXPECT_EQ(standout_line(h), "Pattern not found");
    EXPECT_EQ(h.row(0), "row 1");
}

TEST_F(BackwardSearchE2e, TheApostropheReturnsToWhereTheSearchWasGiven) {
    start_in_the_middle();
    h.press({"?", "ten", keys::enter, "'"});
    h.wait_for_key_read();
    EXPECT_EQ(h.scrollback().back(), "***Back***");
    expect_scrolled_from(h, 70, "");
}

// Piped input that cannot be kept is read once: ? and N after / ring the
// bell, nothing is asked for, and paging goes on.
TEST(BackwardSearchPiped, AnInputThatCannotGoBackRingsTheBell) {
    Harness h;
    h.start(Launch{}.with_stdin(rows_text()).with_env("TMPDIR", "/nonexistent/leaf"));
    h.press({" ", "?"});
    h.wait_for_key_read();
    EXPECT_EQ(h.bells(), 1);
    EXPECT_EQ(standout_line(h), "--Leaf--") << "no pattern asked for";
    h.press({"/", "ten", keys::enter});
    h.wait_for_key_read();
    h.press({"N"});
    h.wait_for_key_read();
    EXPECT_EQ(h.bells(), 2);
    h.press({" "});
    h.wait_for_key_read();
    EXPECT_EQ(h.row(23), row_text(96)) << "paged on from after row 73\n" << h.screen_text();
}

// Kept as it is read, piped input is searched back as a file is.
TEST(BackwardSearchPiped, AKeptPipeGoesBack) {
    Harness h;
    h.start(Launch{}.with_stdin(rows_text()));
    h.press({" ", " ", "?", "ten", keys::enter});
    h.wait_for_key_read();
    expect_drawn_from(h, 38);
}

}  // namespace
}  // namespace leaf::e2e
