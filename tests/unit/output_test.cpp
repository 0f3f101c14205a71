#include "screen/output.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "commands/outcome.h"
#include "commands/session.h"
#include "pager/ending.h"
#include "platform/system.h"
#include "screen/prompt_line.h"
#include "screen/screen.h"
#include "support.h"

namespace leaf {
namespace {

using testing::ConsoleGuard;
using testing::FakeConsole;
using testing::Quit;

// Each case of a table starts with guard.reset().
class OutputTest : public ::testing::Test {
protected:
    // What the stream holds and has written, flushed.
    std::string flushed() {
        out().flush();
        return console.screen;
    }
    // The screen and its stream are the session's, which guard.reset() replaces.
    Screen& screen() { return guard.session().screen; }
    Output& out() { return screen().out; }

    FakeConsole console;
    ConsoleGuard guard{console};
};

TEST_F(OutputTest, FormatMessage) {
    struct Case {
        const char* format;
        std::vector<FormatArg> args;
        std::string bytes;
        int16_t count;
    };
    const Case cases[] = {
        {"(%d%%)", {45}, "(45%)", 5},
        {"(Next file: %s)", {"abc.txt"}, "(Next file: abc.txt)", 20},
        {"%s", {""}, "", 0},
        {"%%", {}, "%", 1},
        {"plain", {}, "plain", 5},
        // A % inside a %s argument is only text.
        {"\"%s\" line %d", {"a%d", 7}, "\"a%d\" line 7", 12},
        // Line numbers are 64-bit.
        {"[Not a file] line %d", {int64_t{5000000000}}, "[Not a file] line 5000000000", 28},
        {"\n...skipping %d line", {40000}, "\n...skipping 40000 line", 23},
        {"\n%s\n::::::::::::::\n", {"f"}, "\nf\n::::::::::::::\n", 18},
        // An unknown conversion writes nothing and drops one argument.
        {"%x%s", {1, "z"}, "z", 1},
        // A format ending in % ends there.
        {"ab%", {}, "ab", 2},
        // Arguments the format asks for but nobody gave are 0 and "".
        {"%d|%s|", {}, "0||", 3},
        {"%s", {static_cast<const char*>(nullptr)}, "", 0},
        // A name cannot act on the terminal: its control bytes show as ^X,
        // in two columns each; a UTF-8 character takes one.
        {"(Next file: %s)", {"a\x1b[2Jb\x7f\n\xc3\xa9"}, "(Next file: a^[[2Jb^?^J\xc3\xa9)", 25},
        // Names are measured in columns: wide characters take two, C1
        // controls show as their codes.
        {"(Next file: %s)", {"\xe4\xb8\xad\xe6\x96\x87"}, "(Next file: \xe4\xb8\xad\xe6\x96\x87)", 17},
        {"%s", {"e\xcc\x81\x9b\xc2\x85\xe9"}, "e\xcc\x81<9B><U+0085>\xe9", 14},
    };
    for (const Case& c : cases) {
        guard.reset();
        int16_t count = out().format(c.format, c.args.data(), static_cast<int>(c.args.size()));
        EXPECT_EQ(count, c.count) << c.format;
        EXPECT_EQ(flushed(), c.bytes) << c.format;
    }
}

TEST_F(OutputTest, TextColoursEndOnceAfterTheyWereSet) {
    end_text_colours(screen());
    EXPECT_EQ(flushed(), "") << "plain text: nothing written";
    screen().text_colours = true;
    end_text_colours(screen());
    end_text_colours(screen());
    EXPECT_EQ(flushed(), "\x1b[0m");
    EXPECT_EQ(screen().text_colours, false);
}

TEST_F(OutputTest, ErrorPrinterShowsANameAsTheScreenDoes) {
    errno = ENOENT;
    report_error("a\x1b]2;t\a\x9b\xe4\xb8\xad");
    EXPECT_EQ(console.errors, "a^[]2;t^G<9B>\xe4\xb8\xad: No such file or directory\n");
}

TEST_F(OutputTest, FormatMessageVariadic) {
    EXPECT_EQ(out().format("\"%s\" line %d", "notes", int64_t{70000}), 18);
    EXPECT_EQ(flushed(), "\"notes\" line 70000");
}

TEST_F(OutputTest, PutDecimal) {
    struct Case {
        int64_t value;
        std::string bytes;
    };
    const Case cases[] = {
        {0, "0"},
        {7, "7"},
        {120, "120"},
        {32767, "32767"},
        {32768, "32768"},
        {2147483648LL, "2147483648"},
        {INT64_MAX, "9223372036854775807"},
        {-5, "-5"},
        {INT64_MIN, "-9223372036854775808"},
    };
    for (const Case& c : cases) {
        guard.reset();
        EXPECT_EQ(out().put_decimal(c.value), static_cast<int16_t>(c.bytes.size())) << c.value;
        EXPECT_EQ(flushed(), c.bytes) << c.value;
    }
}

TEST_F(OutputTest, PutTextAndLength) {
    EXPECT_EQ(out().put_text("--Leaf--"), 8);
    EXPECT_EQ(out().put_text(""), 0);
    EXPECT_EQ(text_length("Pattern not found"), 17);
    EXPECT_EQ(text_length(""), 0);
    EXPECT_EQ(flushed(), "--Leaf--");
}

TEST_F(OutputTest, PutBytesKeepsZeroBytesAndIgnoresEmptyCounts) {
    const uint8_t data[] = {'a', 0, 'b', 0x1b};
    out().put_bytes(data, 0);
    out().put_bytes(data, -3);
    EXPECT_EQ(flushed(), "");
    out().put_bytes(data, sizeof data);
    EXPECT_EQ(flushed(), std::string("a\0b\x1b", 4));
}

TEST_F(OutputTest, EraseOperations) {
    enum Op { erase_at, prompt, clear };
    struct Case {
        Op op;
        int16_t column;
        int16_t width_before;
        std::string bytes;
    };
    const Case cases[] = {
        {erase_at, 0, 0, ""},  // nothing to erase: not even the carriage return
        {erase_at, 12, 0, ""},
        {prompt, 0, 0, ""},
        {prompt, 0, 5, "\r\x1b[K"},
        {erase_at, 12, 20, "\x1b[K"},
        {erase_at, 14, 30, "\x1b[K"},
        // A prompt that wrapped: its rows are erased up to the first.
        {prompt, 0, 80, "\r\x1b[K"},
        {prompt, 0, 81, "\r\x1b[K\x1b[A\x1b[K"},
        {prompt, 0, 170, "\r\x1b[K\x1b[A\x1b[K\x1b[A\x1b[K"},
        {clear, 0, 0, "\x1b[2J\x1b[H\r"},
        {clear, 0, 9, "\x1b[2J\x1b[H\r"},
    };
    for (const Case& c : cases) {
        guard.reset();
        screen().prompt_width = c.width_before;
        if (c.op == erase_at) erase_from(screen(), c.column);
        if (c.op == prompt) erase_prompt(screen());
        if (c.op == clear) clear_screen(screen());
        EXPECT_EQ(flushed(), c.bytes) << c.op << " " << c.column << " " << c.width_before;
        EXPECT_EQ(screen().prompt_width, 0);
    }
}

TEST_F(OutputTest, ShowErrorReturnsToTheRestartPoint) {
    struct Case {
        int16_t width_before;
        const char* message;
        std::string bytes;
    };
    const Case cases[] = {
        {13, "Pattern not found", "\r\x1b[K\x1b[7mPattern not found\x1b[0m"},
        {0, "Line too long", "\x1b[7mLine too long\x1b[0m"},
    };
    for (const Case& c : cases) {
        guard.reset();
        screen().prompt_width = c.width_before;
        int entries = 0;
        bool returned = false;
        // The shape of a restart point: what follows it runs again after a
        // return to it.
        for (;;) {
            try {
                ++entries;
                if (returned) break;
                out().put_text("stale");
                out().flush();
                console.screen.clear();
                show_error(screen(), c.message);
            } catch (const Restart&) {
                returned = true;
                continue;
            }
        }
        EXPECT_EQ(entries, 2);
        // Written without an explicit flush: show_error flushes.
        EXPECT_EQ(console.screen, c.bytes);
        EXPECT_EQ(out().buffered(), 0);
        EXPECT_EQ(screen().prompt_width, text_length(c.message));
        EXPECT_TRUE(screen().message_shown);
    }
}

TEST_F(OutputTest, BellReachesFd2BeforeUnflushedOutput) {
    out().put_text("screen text");
    ring_bell();
    out().flush();
    ASSERT_EQ(console.writes.size(), 2u);
    EXPECT_EQ(console.writes[0], std::make_pair(error_fd, std::string("\a")));
    EXPECT_EQ(console.writes[1], std::make_pair(output_fd, std::string("screen text")));
}

TEST_F(OutputTest, WriteConsoleIsDirect) {
    out().put_text("held");
    write_console("\n");
    write_console("abc", 2);
    write_console("x", 0);
    EXPECT_EQ(console.errors, "\nab");
    EXPECT_EQ(console.screen, "");
}

// The stream writes a whole block only when one more byte arrives.
TEST_F(OutputTest, BlocksAreWrittenWhenFull) {
    struct Case {
        bool terminal;
        int64_t total;
        std::vector<size_t> sizes;  // the writes before any flush
    };
    const Case cases[] = {
        {true, 512, {}},
        {true, 513, {512}},
        {true, 1500, {512, 512}},
        {false, 65536, {}},
        {false, 65537 + 65536, {65536, 65536}},
    };
    for (const Case& c : cases) {
        guard.reset();
        out().set_block(c.terminal);
        std::string expected;
        for (int64_t i = 0; i < c.total; ++i) expected += static_cast<char>('a' + i % 26);
        // Half through put_char, half through put_bytes.
        int64_t half = c.total / 2;
        for (int64_t i = 0; i < half; ++i) out().put_char(static_cast<uint8_t>(expected[i]));
        out().put_bytes(reinterpret_cast<const uint8_t*>(expected.data()) + half, c.total - half);
        std::vector<size_t> sizes;
        for (const auto& w : console.writes) sizes.push_back(w.second.size());
        EXPECT_EQ(sizes, c.sizes) << c.total;
        EXPECT_EQ(flushed(), expected) << c.total;
    }
}

TEST_F(OutputTest, WriteDirectFlushesFirst) {
    out().put_text("before ");
    const uint8_t block[] = {'b', 'l', 'o', 'c', 'k'};
    out().write_direct(block, sizeof block);
    ASSERT_EQ(console.writes.size(), 2u);
    EXPECT_EQ(console.screen, "before block");
}

// A write that fails is not success: the program ends with status 1, with a
// message unless the reader of the pipe has gone.
TEST_F(OutputTest, FailedWriteEndsTheProgram) {
    struct Case {
        int error;
        std::string message;
    };
    const Case cases[] = {
        {EIO, std::string("leaf: write error: ") + std::strerror(EIO) + "\n"},
        {ENOSPC, std::string("leaf: write error: ") + std::strerror(ENOSPC) + "\n"},
        {EPIPE, ""},
    };
    enum Path { by_flush, by_full_block, by_direct_write, by_show_error };
    for (const Case& c : cases) {
        for (Path path : {by_flush, by_full_block, by_direct_write, by_show_error}) {
            guard.reset();
            console.failing_errno = c.error;
            int status = -1;
            // The failure is thrown up to the top of the program, which ends it.
            try {
                run_to_end(guard.session(), [&] {
                    if (path == by_flush) {
                        out().put_text("text");
                        out().flush();
                    } else if (path == by_full_block) {
                        for (int i = 0; i <= terminal_output_block; ++i) out().put_char('x');
                    } else if (path == by_direct_write) {
                        const uint8_t b[] = {'x'};
                        out().write_direct(b, 1);
                    } else {
                        show_error(screen(), "Pattern not found");
                    }
                    return show(0);
                });
            } catch (const Quit& e) {
                status = e.status;
            } catch (const Restart&) {
                ADD_FAILURE() << "show_error reported success";
            }
            EXPECT_EQ(status, 1) << c.error << " " << path;
            EXPECT_EQ(console.errors, c.message) << c.error << " " << path;
            EXPECT_EQ(out().buffered(), 0);
        }
    }
}

TEST_F(OutputTest, EmptyFlushWritesNothing) {
    console.failing_errno = EIO;
    out().flush();
    EXPECT_TRUE(console.writes.empty());
}

}  // namespace
}  // namespace leaf
