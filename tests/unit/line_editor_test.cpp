// The prompt line editor over a fake console: what is stored, what is echoed
// on fd 2, and the ways out (cancel, abandon, too long).
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "commands/line_editor.h"
#include "commands/session.h"
#include "screen/output.h"
#include "support.h"

namespace leaf {
namespace {

using namespace std::string_literals;
using testing::ConsoleGuard;
using testing::FakeConsole;

class LineEditor : public ::testing::Test {
protected:
    void SetUp() override { begin(); }
    // Each test, and each case of a table, begins with the console empty and
    // the prompt character written.
    void begin() {
        guard.reset();
        screen().prompt_width = 1;
    }
    Session& session() { return guard.session(); }
    Screen& screen() { return session().screen; }
    // Reads a line from the typed keys; the stored text, or "<restart>".
    std::string read(const std::string& keys) {
        console.type(keys);
        std::vector<uint8_t> line;
        try {
            EXPECT_TRUE(read_prompt_line(session(), line, '/')) << "the pager quit";
        } catch (const Restart&) {
            return "<restart>";
        }
        EXPECT_TRUE(console.keys.empty());
        EXPECT_FALSE(line.empty());
        EXPECT_EQ(line.back(), 0) << "zero-terminated";
        return reinterpret_cast<const char*>(line.data());
    }

    FakeConsole console;
    ConsoleGuard guard{console};
};

struct Case {
    const char* name;
    std::string keys;
    std::string line;
    std::string echo;
    int16_t width;
};

TEST_F(LineEditor, StoresAndEchoes) {
    const Case cases[] = {
        {"plain", "ab\r", "ab", "ab", 3},
        {"newline ends too", "x\n", "x", "x", 2},
        {"erase", "ab\bc\r", "ac", "ab\bc", 3},
        {"control character in two columns", "\x01\r", "\x01", "^A", 3},
        {"erasing it moves back two", "\x01\b\r", "", "^A\b\b", 1},
        {"DEL", "\x7f\r", "\x7f", "^?", 3},
        {"quoted backspace", "\\\b\r", "\b", "\\\b^H", 3},
        {"quoted escape ends the line", "a\\\x1b", "a", "a\\\b", 2},
        {"backslash before other keys stays", "\\%\\\r", "\\%\\", "\\%\\", 4},
        {"an empty line", "\r", "", "", 1},
        {"a UTF-8 character as typed, in one column", "\xc3\xa9\r", "\xc3\xa9", "\xc3\xa9", 2},
        {"erase takes a whole UTF-8 character", "a\xc3\xa9\b\r", "a", "a\xc3\xa9\b", 2},
        {"an ill-formed byte is a character of its own", "\xa9\xa9\b\r", "\xa9", "\xa9\xa9\b", 2},
        {"arrow keys ring and store nothing", "a\x1b[Cb\r", "ab", "a\ab", 3},
        {"an extended key ends the quoting", "\\\x1b[A\b\r", "", "\\\a\b", 1},
        {"a reply rings and stores nothing", "ab\x1b[4;2Rc\r", "abc", "ab\ac", 4},
        {"a string sequence too", "a\x1b]l!x\x1b\\b\r", "ab", "a\ab", 3},
        {"a backslash never joins the ESC of a sequence", "\\\x1b]l!x\x1b\\\r", "\\",
         "\\\a", 2},
        {"a wide character in two columns", "\xe4\xb8\xad\r", "\xe4\xb8\xad", "\xe4\xb8\xad", 3},
        {"erasing it moves back two", "a\xe4\xb8\xad\b\r", "a", "a\xe4\xb8\xad\b\b", 2},
        {"an emoji is erased whole", "\xf0\x9f\x98\x80\bx\r", "x", "\xf0\x9f\x98\x80\b\bx", 2},
        {"a letter and its combining mark are erased together", "ae\xcc\x81\b\r", "a",
         "ae\xcc\x81\b", 2},
        {"a C1 control shows as its code", "\xc2\x9b\r", "\xc2\x9b", "<U+009B>", 9},
        {"a C1 byte on its own begins a sequence, which stores nothing", "\x9b" "A\r", "", "\a", 1},
        {"9Bh continuing a UTF-8 character is text", "\xc3\x9b\r", "\xc3\x9b", "\xc3\x9b", 2},
        {"a character cut short shows when the next key comes", "\xe4\xb8x\r", "\xe4\xb8x",
         "\xe4\xb8x", 3},
        {"a character still wanting bytes is erased unseen", "a\xe4\b\r", "a", "a", 2},
    };
    for (const Case& c : cases) {
        begin();
        EXPECT_EQ(read(c.keys), c.line) << c.name;
        EXPECT_EQ(console.errors, c.echo) << c.name;
        EXPECT_EQ(screen().prompt_width, c.width) << c.name;
    }
}

TEST_F(LineEditor, EscapeCancelsTheLine) {
    EXPECT_EQ(read("abc\x1bxy\r"), "xy");
    EXPECT_EQ(console.screen, "\r/\x1b[K") << "the prompt character again, the rest erased";
    EXPECT_EQ(console.errors, "abcxy");
    EXPECT_EQ(screen().prompt_width, 3);
}

TEST_F(LineEditor, BackspaceOnAnEmptyLineAbandons) {
    EXPECT_EQ(read("\b"), "<restart>");
    EXPECT_EQ(console.errors, "");
    console = FakeConsole{};
    EXPECT_EQ(read("ab\b\b\b"), "<restart>") << "after erasing everything typed";
}

// Keys as the fake console gives them: bytes, with a pause (longer than
// any wait) wherever the text holds a '|'.
std::deque<int> keys_of(const std::string& text) {
    std::deque<int> keys;
    for (unsigned char c : text) keys.push_back(c == '|' ? key_timeout : c);
    return keys;
}

// What arrives with the key that ends the line, makes it too long or
// abandons it (a paste, say) was meant for the line: it must not go on as
// commands. Only keys that come after a pause are kept.
TEST_F(LineEditor, WhatArrivesWithTheLinesEndGoes) {
    struct AheadCase {
        const char* name;
        std::string keys;
        std::string line;      // or "<restart>"
        std::deque<int> left;  // the keys still to read afterwards
    };
    const std::string too_many(78, 'x');
    const AheadCase cases[] = {
        {"Return: a command after it", "ab\r!touch F\rq", "ab", {}},
        {"Return: a key after a pause is kept", "ab\r!touch F\r|q", "ab", {'q'}},
        {"Return: the discard goes on while keys come", "ab\rcd\x1b[4;2Ref\r!q|q", "ab", {'q'}},
        {"a backslash and ESC end a line too", "ab\\\x1b!q|q", "ab", {'q'}},
        {"too long: everything with it", too_many + "!touch F\rq", "<restart>", {}},
        {"too long: without a Return", too_many + "!touch F|q", "<restart>", {'q'}},
        {"too long: sequences go whole", too_many + "\x1b[Aab\x1b[4;2R\r|\x1b[Bq", "<restart>",
         {0x1b, '[', 'B', 'q'}},
        {"too long at its Return", std::string(77, 'x') + "\r!q", "<restart>", {}},
        {"abandoned: everything with it", "\b!touch F\rq|q", "<restart>", {'q'}},
    };
    for (const AheadCase& c : cases) {
        begin();
        console.keys = keys_of(c.keys);
        std::vector<uint8_t> line;
        std::string got;
        try {
            EXPECT_TRUE(read_prompt_line(session(), line, '/')) << c.name;
            got = reinterpret_cast<const char*>(line.data());
        } catch (const Restart&) {
            got = "<restart>";
        }
        EXPECT_EQ(got, c.line) << c.name;
        EXPECT_EQ(console.keys, c.left) << c.name;
        // The discard waited for quiet, not only for what had come.
        ASSERT_FALSE(console.timeouts.empty()) << c.name;
        EXPECT_EQ(console.timeouts.back(), quiet_gap_ms) << c.name;
    }
}

// The console gone while the discard runs is told to the next key read, so
// that the pager quits.
TEST_F(LineEditor, TheConsoleGoneInTheDiscardIsToldNext) {
    console.keys = keys_of("ab\rcd");
    console.keys.push_back(console_closed);
    std::vector<uint8_t> line;
    ASSERT_TRUE(read_prompt_line(session(), line, '/'));
    EXPECT_STREQ(reinterpret_cast<const char*>(line.data()), "ab");
    EXPECT_TRUE(console.keys.empty());
    EXPECT_EQ(read_key(session()), 0);
    EXPECT_EQ(read_key(session()), scan_quit);
}

// A paste is typed text up to its first line end, stored byte for byte
// without the editing keys' meanings, and it ends no line: the user's own
// Return does. What arrives with it goes.
TEST_F(LineEditor, APasteIsTypedText) {
    const std::string paste = "\x1b[200~";
    const std::string end = "\x1b[201~";
    const Case cases[] = {
        {"text", paste + "abc" + end + "|\r", "abc", "abc", 4},
        {"among typed keys", "a" + paste + "bc" + end + "|d\r", "abcd", "abcd", 5},
        {"its line end ends no line", paste + "echo hi\r!touch F\r" + end + "|\r", "echo hi",
         "echo hi", 8},
        {"what follows at once goes", paste + "ab" + end + "!touch F\r|\r", "ab", "ab", 3},
        {"Backspace, ESC and backslashes are text", paste + "a\\\b\x1b\\" + end + "|\r",
         "a\\\b\x1b\\", "a\\^H^[\\", 8},
        {"after it Backspace erases what was pasted", paste + "a\\" + end + "|\b\r", "a", "a\\\b", 2},
        {"a backslash typed before it quotes nothing in it", "\\" + paste + "\b" + end + "|\r",
         "\\\b", "\\^H", 4},
        {"a NUL stores nothing", paste + "a"s + '\0' + "b" + end + "|\r", "ab", "ab", 3},
        {"a UTF-8 character", paste + "\xc3\xa9\xe4\xb8\xad" + end + "|\r", "\xc3\xa9\xe4\xb8\xad",
         "\xc3\xa9\xe4\xb8\xad", 4},
        {"at the prompt of an empty paste", paste + end + "|x\r", "x", "x", 2},
    };
    for (const Case& c : cases) {
        begin();
        console.keys = keys_of(c.keys);
        std::vector<uint8_t> line;
        ASSERT_TRUE(read_prompt_line(session(), line, '/')) << c.name;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(line.data())), c.line) << c.name;
        EXPECT_TRUE(console.keys.empty()) << c.name;
        EXPECT_EQ(console.errors, c.echo) << c.name;
        EXPECT_EQ(screen().prompt_width, c.width) << c.name;
    }
    // A paste the line cannot hold is refused as typing it would be.
    begin();
    console.keys = keys_of("ab" + paste + std::string(100, 'x') + "\r!q" + end + "!q|z");
    EXPECT_EQ(read(""), "<restart>");
    EXPECT_NE(console.screen.find("\x1b[7mLine too long\x1b[0m"), std::string::npos);
    EXPECT_EQ(console.keys, std::deque<int>{'z'});
    EXPECT_EQ(console.errors, "ab" + std::string(76, 'x'));
}

TEST_F(LineEditor, LengthLimit) {
    EXPECT_EQ(read(std::string(76, 'x') + "\r"), std::string(76, 'x'));

    console = FakeConsole{};
    EXPECT_EQ(read(std::string(77, 'x') + "\r"), "<restart>");
    EXPECT_NE(console.screen.find("\x1b[7mLine too long\x1b[0m"), std::string::npos);
    EXPECT_EQ(screen().message_shown, true);

    // The 78th character is echoed and refused at once, without a Return.
    console = FakeConsole{};
    screen().message_shown = false;
    EXPECT_EQ(read(std::string(78, 'x')), "<restart>");
    EXPECT_EQ(console.errors, std::string(78, 'x'));
    EXPECT_EQ(screen().message_shown, true);
}

TEST_F(LineEditor, LengthLimitOfANarrowerScreen) {
    // The line and the prompt character fit on the bottom line: 36
    // characters at a width of 40.
    screen().layout.columns = 40;
    EXPECT_EQ(read(std::string(36, 'x') + "\r"), std::string(36, 'x'));
    console = FakeConsole{};
    EXPECT_EQ(read(std::string(37, 'x') + "\r"), "<restart>");
    EXPECT_NE(console.screen.find("\x1b[7mLine too long\x1b[0m"), std::string::npos);
    // A wider screen holds a longer line: 196 characters at 200 columns.
    console = FakeConsole{};
    screen().layout.columns = 200;
    EXPECT_EQ(read(std::string(196, 'x') + "\r"), std::string(196, 'x'));
    console = FakeConsole{};
    EXPECT_EQ(read(std::string(197, 'x') + "\r"), "<restart>");
}

// The window changes while a line is typed: the line so far is echoed again
// on a fresh bottom line, and measured against the new width.
int16_t columns_after_change = 0;
Screen* changing_screen = nullptr;
int changing_read(int timeout_ms) {
    int key = testing::fake_read(timeout_ms);
    if (key == window_changed) changing_screen->layout.columns = columns_after_change;
    return key;
}

TEST_F(LineEditor, WindowChangeEchoesTheLineAgain) {
    set_console_reader(changing_read);
    changing_screen = &screen();
    columns_after_change = 60;
    console.type("a\x01\xe4\xb8");
    console.keys.push_back(window_changed);
    EXPECT_EQ(read("\xadz\r"), "a\x01\xe4\xb8\xadz");
    EXPECT_EQ(console.screen, "\r/\x1b[K");
    EXPECT_EQ(console.errors, "a^Aa^A\xe4\xb8\xadz");
    EXPECT_EQ(screen().prompt_width, 7);

    guard.reset();  // the console emptied and a new session
    changing_screen = &screen();
    screen().prompt_width = 1;
    columns_after_change = 40;
    console.type(std::string(50, 'x'));
    console.keys.push_back(window_changed);
    EXPECT_EQ(read(""), "<restart>") << "too long for the narrower screen";
    EXPECT_NE(console.screen.find("\x1b[7mLine too long\x1b[0m"), std::string::npos);
}

}  // namespace
}  // namespace leaf
