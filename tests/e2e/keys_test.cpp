// Keys end to end: what the terminal sends that is no typing never becomes
// a command. Pastes, plain and bracketed, whole and in pieces, at the prompt
// and in the line editor; X10 mouse reports; replies split after their ESC;
// 8-bit replies. After each, leaf still answers keys. And the terminal's
// bracketed paste mode: on while leaf reads keys, off after every way out.
#include "harness.h"
#include "pager_bytes.h"

#include <signal.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace leaf::e2e {
namespace {

const std::string paste_start = "\x1b[200~";
const std::string paste_end = "\x1b[201~";

// "L0000001" to "L0000200": each line can be found by a pattern of its own.
std::string labelled_lines() {
    std::string text;
    for (int i = 1; i <= 200; ++i) {
        char line[16];
        std::snprintf(line, sizeof line, "L%07d\n", i);
        text += line;
    }
    return text;
}

// leaf on the labelled lines with COMSPEC=/bin/sh, at its first prompt, with
// the terminal marking pastes.
void start_pager(Harness& h) {
    h.write_file("rows.txt", labelled_lines());
    h.start(Launch{"rows.txt"}.with_env("COMSPEC", "/bin/sh"));
    h.wait_for_key_read();
    ASSERT_TRUE(h.bracketed_paste()) << "paste marks off while leaf reads keys";
}

bool pwned(const Harness& h) { return std::filesystem::exists(h.path("PWNED")); }

// leaf answers keys as before: = shows the line number on the bottom line,
// q quits with the terminal as it was. Nothing ran meanwhile.
void expect_answering(Harness& h) {
    h.press({"="});
    h.wait_for_key_read();
    const std::string bottom = h.row(h.cursor().row);
    EXPECT_FALSE(bottom.empty());
    EXPECT_EQ(bottom.find_first_not_of("0123456789"), std::string::npos) << bottom;
    h.press({"q"});
    EXPECT_EQ(h.wait_for_exit(), ExitStatus::code(0));
    EXPECT_EQ(h.modes(), h.initial_modes());
    EXPECT_FALSE(h.bracketed_paste());
    EXPECT_FALSE(pwned(h)) << "a command of the paste ran";
}

// Bytes the terminal sends in one write. Before it, leaf waits: for its
// next key (the first piece), or for the rest of what it has begun, in
// poll(2), with a timeout longer than poll_over_ms when that is given (a
// later stage of a wait).
struct Piece {
    std::string bytes;
    int poll_over_ms = -1;
};

void send_pieces(Harness& h, const std::vector<Piece>& pieces) {
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (i == 0)
            h.wait_for_key_read();
        else if (pieces[i].poll_over_ms >= 0)
            h.wait_for_key_poll_over(pieces[i].poll_over_ms);
        else
            h.wait_for_key_poll();
        h.send(pieces[i].bytes);
    }
    h.wait_for_key_read();
}

// Bytes that are one key, sent in pieces: the screen stays as it was, with
// one bell, and leaf still answers.
struct OneKey {
    const char* name;
    std::vector<Piece> pieces;
};

void expect_one_bell_and_nothing_else(const OneKey& c) {
    SCOPED_TRACE(c.name);
    Harness h;
    start_pager(h);
    const std::string before = h.screen_text();
    send_pieces(h, c.pieces);
    EXPECT_EQ(h.screen_text(), before);
    EXPECT_EQ(h.bells(), 1);
    expect_answering(h);
}

// A paste into a terminal that does not mark it: the line editor's Return,
// "Line too long" and an abandoned line throw away what arrives with them,
// also the piece that comes while they wait for quiet.
TEST(Pastes, WhatArrivesWithALinesEndRunsNothing) {
    const std::string too_long(78, 'x');
    struct Case {
        const char* name;
        std::vector<Piece> pieces;
        std::string shown;  // on the screen afterwards
    };
    const Case cases[] = {
        {"a search, then a shell command", {{"/L0000100\r!touch PWNED\r"}}, "L0000100"},
        {"the same, the command in the next piece", {{"/L0000100\r"}, {"!touch PWNED\r"}},
         "L0000100"},
        {"a shell command, then another", {{"!echo hi\r!touch PWNED\r"}}, "\nhi\n"},
        {"the same, the second in the next piece", {{"!echo hi\r"}, {"!touch PWNED\r"}}, "\nhi\n"},
        {"too long, the command in the next piece", {{"/" + too_long}, {"!touch PWNED\r"}},
         "Line too long"},
        {"abandoned, the command in the next piece", {{"/x\b\b"}, {"!touch PWNED\r"}}, "--Leaf--("},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        start_pager(h);
        send_pieces(h, c.pieces);
        EXPECT_NE(h.screen_text().find(c.shown), std::string::npos) << h.screen_text();
        EXPECT_FALSE(pwned(h));
        expect_answering(h);
    }
}

// A marked paste at the prompt is no command: it goes whole with one bell,
// wherever the terminal's writes cut it, and so does what arrives right
// after its end mark.
TEST(Pastes, AtThePromptAPasteGoesWithOneBell) {
    const OneKey cases[] = {
        {"whole", {{paste_start + "!touch PWNED\r" + paste_end}}},
        {"in pieces", {{paste_start + "!touch PW"}, {"NED\r" + paste_end}}},
        {"the end mark cut", {{paste_start + "!touch PWNED\r\x1b[20"}, {"1~"}}},
        {"a command after the end mark", {{paste_start + "x" + paste_end + "!touch PWNED\r"}}},
        {"many lines", {{paste_start + "q\n=\n!touch PWNED\n" + paste_end}}},
    };
    for (const OneKey& c : cases) expect_one_bell_and_nothing_else(c);
}

// In the line editor a marked paste is typed text up to its first line end,
// and it ends no line: the user's own Return does.
TEST(Pastes, InTheLineEditorAPasteIsTypedText) {
    {
        SCOPED_TRACE("a pattern");
        Harness h;
        start_pager(h);
        h.press({"/", paste_start + "L0000150\n!touch PWNED\n" + paste_end});
        h.wait_for_key_read();
        EXPECT_EQ(h.row(h.cursor().row), "/L0000150");
        EXPECT_EQ(h.bells(), 0);
        h.press({keys::enter});
        h.wait_for_key_read();
        EXPECT_NE(h.screen_text().find("L0000150\n"), std::string::npos) << h.screen_text();
        expect_answering(h);
    }
    {
        SCOPED_TRACE("a shell command is not run");
        Harness h;
        start_pager(h);
        h.press({"!", paste_start + "touch PWNED\n" + paste_end});
        h.wait_for_key_read();
        EXPECT_EQ(h.row(h.cursor().row), "!touch PWNED");
        EXPECT_FALSE(pwned(h));
        // ESC cancels what was typed, Backspace abandons the command.
        h.press({keys::esc, keys::backspace});
        h.wait_for_key_read();
        EXPECT_EQ(h.standout_text(h.cursor().row).rfind("--Leaf--(", 0), 0u);
        expect_answering(h);
    }
}

// What the terminal sends on its own (a mouse left reporting by another
// program, replies that come late or in 8 bits) is one key, which does
// nothing but ring.
TEST(Replies, MouseReportsAndRepliesAreOneKey) {
    const OneKey cases[] = {
        // ' ' pages, then "!!" runs the last shell command again.
        {"X10 press at the top left", {{"\x1b[M !!"}}},
        // Released at column 81: q quits.
        {"X10 release far right", {{"\x1b[M#qq"}}},
        {"X10 wheel", {{"\x1b[M`!q"}}},
        {"X10 in pieces", {{"\x1b[M !"}, {"q"}}},
        // ESC alone after 100 ms, then / would open the search line.
        {"an OSC reply split after its ESC by more than the escape wait",
         {{"\x1b"}, {"]l/L0000100\x1b\\", 150}}},
        {"a DCS reply split after its ESC", {{"\x1b"}, {"P>|tmux 3.3a\x1b\\", 150}}},
        {"a CSI reply split after its ESC", {{"\x1b"}, {"[4;2R", 150}}},
        // d, b and = would page, go back and show the line number.
        {"an 8-bit OSC reply", {{"\x9d" "11;db=\x9c"}}},
        {"an 8-bit OSC reply in pieces", {{"\x9d" "11;d"}, {"b=\x9c"}}},
        {"an 8-bit CSI reply", {{"\x9b" "4;2R"}}},
        {"a string split in its middle", {{"\x1b]lq"}, {"uit\a"}}},
    };
    for (const OneKey& c : cases) expect_one_bell_and_nothing_else(c);
}

// 9Ch ends a string begun by ESC ] too: the key right after it is a key.
TEST(Replies, StringTerminatorEndsAnOsc) {
    Harness h;
    start_pager(h);
    h.press({"\x1b]ldb=\x9c="});
    h.wait_for_key_read();
    EXPECT_EQ(h.row(h.cursor().row), "23");
    EXPECT_EQ(h.bells(), 1);
    expect_answering(h);
}

// The terminal marks pastes while leaf reads keys, and not once leaf is
// gone, however it goes; nor while a shell command or the shell has the
// terminal.
TEST(PasteMode, OnWhileKeysAreReadOffOnEveryWayOut) {
    struct Case {
        const char* name;
        std::function<void(Harness&)> leave;
        ExitStatus status;
        std::string switches;  // on (h) and off (l) in order
    };
    const Case cases[] = {
        {"q", [](Harness& h) { h.press({"q"}); }, ExitStatus::code(0), "hl"},
        {"space past the end", [](Harness& h) { h.press({keys::end, " "}); }, ExitStatus::code(0),
         "hl"},
        {"the break key", [](Harness& h) { h.press({keys::ctrl_c}); }, ExitStatus::code(0), "hl"},
        {"SIGTERM", [](Harness& h) { h.send_signal(SIGTERM); }, ExitStatus::killed_by(SIGTERM), "hl"},
        {"SIGHUP", [](Harness& h) { h.send_signal(SIGHUP); }, ExitStatus::killed_by(SIGHUP), "hl"},
        {"SIGQUIT", [](Harness& h) { h.send_signal(SIGQUIT); }, ExitStatus::killed_by(SIGQUIT), "hl"},
        {"stopped and continued",
         [](Harness& h) {
             h.send(keys::ctrl_z);
             h.wait_for_stopped();
             EXPECT_FALSE(h.bracketed_paste()) << "the shell has the terminal";
             h.send_signal(SIGCONT);
             h.wait_for_key_read();
             EXPECT_TRUE(h.bracketed_paste());
             h.press({"q"});
         },
         ExitStatus::code(0), "hlhl"},
        {"a shell command",
         [](Harness& h) {
             h.press({"!", "read answer" + keys::enter});
             h.wait_for_tty_read();
             EXPECT_FALSE(h.bracketed_paste()) << "the command has the terminal";
             h.send("x" + keys::enter);
             h.wait_for_key_read();
             EXPECT_TRUE(h.bracketed_paste());
             h.press({"q"});
         },
         ExitStatus::code(0), "hlhl"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.write_file("rows.txt", labelled_lines());
        h.start(Launch{"rows.txt"}.with_env("COMSPEC", "/bin/sh"));
        h.wait_for_key_read();
        EXPECT_TRUE(h.bracketed_paste());
        c.leave(h);
        EXPECT_EQ(h.wait_for_exit(), c.status);
        EXPECT_FALSE(h.bracketed_paste());
        EXPECT_EQ(h.paste_mode_switches(), c.switches);
        EXPECT_EQ(h.modes(), h.initial_modes());
        EXPECT_EQ(h.written().find("\x1b[?2004"), std::string::npos) << "a switch in the byte views";
    }
}

// Output elsewhere: no key is read, and the terminal is never touched.
TEST(PasteMode, NeverSetWhenOutputIsRedirected) {
    Harness h;
    h.write_file("rows.txt", labelled_lines());
    h.start(Launch{"rows.txt"}.with_stdout_file("out.txt"));
    EXPECT_EQ(h.wait_for_exit(), ExitStatus::code(0));
    EXPECT_EQ(h.paste_mode_switches(), "");
    EXPECT_EQ(h.output(), "");
    EXPECT_EQ(h.read_file("out.txt"), labelled_lines());
}

// The harness's byte views leave out each whole switch, also one that two
// writes cut; until the rest comes, its start stands as written.
TEST(PasteMode, HarnessLeavesTheSwitchesOutOfTheBytes) {
    Harness h;
    h.start(Launch{"-c",
                   "stty -echo; printf 'a\\033[?20'; read x; "
                   "printf '04hb\\033[?2004lc\\033[?2004x'; read y"}
                .with_program("/bin/sh"));
    h.wait_for_key_read();
    EXPECT_EQ(h.output(), "a\x1b[?20");
    EXPECT_EQ(h.paste_mode_switches(), "");
    h.mark();
    h.send("\n");
    h.wait_for_key_read();
    EXPECT_EQ(h.output(), "abc\x1b[?2004x");
    EXPECT_EQ(h.output_since_mark(), "bc\x1b[?2004x");
    EXPECT_EQ(h.paste_mode_switches(), "hl");
    EXPECT_FALSE(h.bracketed_paste());
    h.send("\n");
    EXPECT_EQ(h.wait_for_exit(), ExitStatus::code(0));
}

}  // namespace
}  // namespace leaf::e2e
