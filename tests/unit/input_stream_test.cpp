#include "input/input_stream.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "screen/output.h"
#include "support.h"

namespace leaf {
namespace {

using testing::ConsoleGuard;
using testing::FakeConsole;
using testing::TempInput;

// Bigger than the stream's buffer, with CR LF and LF line ends, empty lines
// and a line longer than the buffer.
std::string big_input() {
    std::string text;
    for (int i = 0; text.size() < 3 * InputStream::buffer_size; ++i) {
        text += std::string(i % 97, static_cast<char>('a' + i % 26));
        text += (i % 3 == 0) ? "\r\n" : "\n";
        if (i == 500) text += std::string(InputStream::buffer_size + 10, 'L') + "\n";
    }
    return text;
}

// Writes to fd 1 are collected; each case of a table starts with
// guard.reset().
class InputTest : public ::testing::Test {
protected:
    FakeConsole console;
    ConsoleGuard guard{console};
};

TEST_F(InputTest, NextCharCountsCarriageReturnsAndTheEnd) {
    struct Case {
        std::string input;
        std::vector<int> bytes;       // results of successive next_char calls
        std::vector<int64_t> offsets;  // read_offset after each
    };
    const Case cases[] = {
        {"a\r\nb", {'a', '\n', 'b', -1}, {1, 3, 4, 5}},
        {"\r", {-1}, {2}},
        {"x\ry\r", {'x', 'y', -1, -1}, {1, 3, 5, 6}},
        {"", {-1, -1, -1}, {1, 2, 3}},
        {std::string("\x1a\0\xff", 3), {0x1a, 0, 0xff, -1}, {1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        guard.reset();
        TempInput in(c.input);
        for (size_t i = 0; i < c.bytes.size(); ++i) {
            EXPECT_EQ(next_char(*in), c.bytes[i]) << c.input << " #" << i;
            EXPECT_EQ(state.read_offset, c.offsets[i]) << c.input << " #" << i;
        }
    }
}

TEST_F(InputTest, UnreadChar) {
    TempInput in("ab");
    int c = next_char(*in);
    unread_char(c, *in);
    EXPECT_EQ(state.read_offset, 0);
    EXPECT_EQ(next_char(*in), 'a');
    EXPECT_EQ(next_char(*in), 'b');
    // At the end, the decrement cancels the end's count; nothing is pushed.
    EXPECT_EQ(next_char(*in), -1);
    EXPECT_EQ(state.read_offset, 3);
    unread_char(-1, *in);
    EXPECT_EQ(state.read_offset, 2);
    EXPECT_FALSE(in->has_pushback());
    // The flag is sticky: a push-back is refused.
    in->unget('z');
    EXPECT_EQ(next_char(*in), -1);
    EXPECT_TRUE(in->at_eof());
}

// A byte pushed back that is not the one just read still comes back first.
TEST_F(InputTest, PushBackOfAnotherByte) {
    TempInput in("ab");
    EXPECT_EQ(in->get(), 'a');
    in->unget('q');
    EXPECT_TRUE(in->has_pushback());
    EXPECT_EQ(in->get(), 'q');
    EXPECT_EQ(in->get(), 'b');
}

TEST_F(InputTest, SeekResumesAfterTheEnd) {
    TempInput in("one\ntwo\n");
    while (next_char(*in) != -1) {
    }
    EXPECT_TRUE(in->at_eof());
    seek_input(*in, {4, 1});
    EXPECT_FALSE(in->at_eof());
    EXPECT_EQ(next_char(*in), 't');
    seek_input(*in, {0, 0});
    EXPECT_EQ(next_char(*in), 'o');
}

// The reference: skip_lines as next_char alone would do it.
void skip_lines_by_bytes(int64_t n, InputStream& stream) {
    while (n > 0) {
        int c = next_char(stream);
        if (c == end_of_input) return;
        if (c == '\n') {
            --n;
            ++state.current_line;
        }
    }
}

TEST_F(InputTest, SkipLines) {
    struct Case {
        std::string input;
        int64_t n;
        int64_t line;
        int64_t offset;
        int next;  // the byte read afterwards
    };
    const Case cases[] = {
        {"a\nb\nc\n", 2, 2, 4, 'c'},
        {"a\r\nb\r\nc", 2, 2, 6, 'c'},
        {"a\nb\n", 5, 2, 5, -1},  // the read that met the end counts
        {"a\nb\n", 0, 0, 0, 'a'},
        {"a\nb\n", -3, 0, 0, 'a'},
        {"", 1, 0, 1, -1},
        {"\n\n\n", 3, 3, 3, -1},
        {"no line end", 1, 0, 12, -1},
    };
    for (const Case& c : cases) {
        guard.reset();
        TempInput in(c.input);
        skip_lines(c.n, *in);
        EXPECT_EQ(state.current_line, c.line) << c.input << " " << c.n;
        EXPECT_EQ(state.read_offset, c.offset) << c.input << " " << c.n;
        EXPECT_EQ(next_char(*in), c.next) << c.input << " " << c.n;
    }
}

// Across buffer refills, after a peek and after a push-back of another byte,
// the fast skip ends where the byte-by-byte one does.
TEST_F(InputTest, SkipLinesMatchesByteReader) {
    const std::string text = big_input();
    for (int64_t n : {1, 7, 499, 500, 501, 502, 2000, 100000}) {
        for (int start : {0, 1, 2}) {
            int64_t expect_line = 0, expect_offset = 0;
            int expect_next = 0;
            for (bool fast : {false, true}) {
                guard.reset();
                TempInput in(text);
                if (start == 1) unread_char(next_char(*in), *in);
                if (start == 2) {
                    next_char(*in);
                    in->unget('Q');  // not the byte read: goes to the push-back slot
                    --state.read_offset;
                }
                if (fast) {
                    skip_lines(n, *in);
                } else {
                    skip_lines_by_bytes(n, *in);
                }
                int next = next_char(*in);
                if (!fast) {
                    expect_line = state.current_line;
                    expect_offset = state.read_offset;
                    expect_next = next;
                    continue;
                }
                EXPECT_EQ(state.current_line, expect_line) << n << " " << start;
                EXPECT_EQ(state.read_offset, expect_offset) << n << " " << start;
                EXPECT_EQ(next, expect_next) << n << " " << start;
            }
        }
    }
}

TEST_F(InputTest, ReadSearchLineInPieces) {
    struct Piece {
        std::string bytes;
        int64_t line;    // current_line after the call
        int64_t offset;  // read_offset after the call
    };
    struct Case {
        const char* name;
        std::string input;
        std::vector<Piece> pieces;
    };
    const std::string a255(255, 'a');
    const std::string a300 = std::string(255, 'a') + std::string(45, 'b');
    const Case cases[] = {
        {"short", "ab\ncd", {{"ab", 1, 3}, {"cd", 1, 6}, {"", 1, 7}}},
        {"empty line", "\n\n", {{"", 1, 1}, {"", 2, 2}}},
        {"crlf", "ab\r\n", {{"ab", 1, 4}}},
        {"255", a255 + "\nz\n", {{a255, 1, 256}, {"z", 2, 258}}},
        {"255 crlf", a255 + "\r\nz", {{a255, 1, 257}, {"z", 1, 259}}},
        // The 256th byte starts the next piece; the line is counted once.
        {"256", a255 + "b\n", {{a255, 0, 255}, {"b", 1, 257}}},
        {"300", a300 + "\n", {{a255, 0, 255}, {std::string(45, 'b'), 1, 301}}},
        {"300 no end", a300, {{a255, 0, 255}, {std::string(45, 'b'), 0, 301}}},
        {"nul bytes", std::string("a\0b\n", 4), {{std::string("a\0b", 3), 1, 4}}},
    };
    for (const Case& c : cases) {
        guard.reset();
        TempInput in(c.input);
        for (size_t i = 0; i < c.pieces.size(); ++i) {
            const Piece& p = c.pieces[i];
            int n = read_search_line(*in);
            std::string got(reinterpret_cast<const char*>(state.line_buffer), static_cast<size_t>(n));
            EXPECT_EQ(got, p.bytes) << c.name << " #" << i;
            EXPECT_EQ(state.line_buffer[n], 0) << c.name << " #" << i;
            EXPECT_EQ(state.current_line, p.line) << c.name << " #" << i;
            EXPECT_EQ(state.read_offset, p.offset) << c.name << " #" << i;
        }
    }
}

// A line of megabytes comes back as pieces that, put together, are the line.
TEST_F(InputTest, ReadSearchLineOnAHugeLine) {
    std::string line;
    // Every byte but the line feed, which would end the line, and the carriage
    // return, which next_char drops.
    for (int i = 0; i < 3 * 1024 * 1024; ++i) {
        int b = i % 251;
        line += static_cast<char>(b == '\n' || b == '\r' ? 'x' : b);
    }
    TempInput in(line + "\nend\n");
    std::string joined;
    for (;;) {
        int n = read_search_line(*in);
        ASSERT_LE(n, 255);
        joined.append(reinterpret_cast<const char*>(state.line_buffer), static_cast<size_t>(n));
        if (state.current_line == 1) break;
        ASSERT_FALSE(in->at_eof());
    }
    EXPECT_TRUE(joined == line) << joined.size() << " bytes joined";
    EXPECT_EQ(read_search_line(*in), 3);
    EXPECT_EQ(state.current_line, 2);
}

TEST_F(InputTest, CopyThroughIsByteForByte) {
    struct Case {
        const char* name;
        std::string input;
        bool peek;  // the first byte was looked at with next_char / unread_char
    };
    std::string binary;
    for (int i = 0; i < 5 * InputStream::buffer_size / 2; ++i) binary += static_cast<char>((i * 7) % 256);
    const Case cases[] = {
        {"text", "a\r\nb\x1a" "c\r\rd\n", false},
        {"peeked", "a\r\nb\x1a" "c\n", true},
        {"binary, bigger than the buffer", binary, true},
        {"lines, bigger than the buffer", big_input(), false},
        {"empty", "", true},
    };
    for (const Case& c : cases) {
        guard.reset();
        set_output_block(false);
        TempInput in(c.input);
        state.current_line = 3;
        if (c.peek) unread_char(next_char(*in), *in);
        int64_t offset = state.read_offset;
        put_text("banner|");
        copy_through(*in);
        flush_output();
        EXPECT_TRUE(console.screen == "banner|" + c.input)
            << c.name << ": " << console.screen.size() << " bytes";
        EXPECT_EQ(state.read_offset, offset) << c.name;
        EXPECT_EQ(state.current_line, 3) << c.name;
    }
}

TEST_F(InputTest, CopyThroughFromAPipe) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const std::string text = "piped\r\n\x1a text\n";
    ASSERT_EQ(::write(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fds[1]);
    auto in = std::make_unique<InputStream>();
    in->attach(fds[0]);
    copy_through(*in);
    flush_output();
    in->close();
    EXPECT_EQ(console.screen, text);
}

// A descriptor that cannot be read (a directory) looks like the end of input
// to every reader.
TEST_F(InputTest, ReadErrorLooksLikeTheEnd) {
    enum Reader { by_next_char, by_skip, by_search_line, by_copy };
    for (Reader r : {by_next_char, by_skip, by_search_line, by_copy}) {
        guard.reset();
        auto in = std::make_unique<InputStream>();
        in->attach(::open("/", O_RDONLY | O_DIRECTORY));
        ASSERT_TRUE(in->is_open());
        if (r == by_next_char) {
            EXPECT_EQ(next_char(*in), -1);
        } else if (r == by_skip) {
            skip_lines(10, *in);
        } else if (r == by_search_line) {
            EXPECT_EQ(read_search_line(*in), 0);
        } else {
            copy_through(*in);
        }
        flush_output();
        EXPECT_TRUE(in->failed()) << r;
        EXPECT_EQ(state.current_line, 0) << r;
        EXPECT_EQ(console.screen, "") << r;
        // Sticky: reads go on returning the end.
        EXPECT_EQ(in->get(), -1) << r;
        in->close();
    }
}

TEST_F(InputTest, BlockAccessors) {
    TempInput in("abc\ndef");
    EXPECT_EQ(in->buffered_count(), 0);
    ASSERT_TRUE(in->fill());
    ASSERT_EQ(in->buffered_count(), 7);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(in->buffered()), 3), "abc");
    in->consume(4);
    EXPECT_EQ(in->get(), 'd');
    in->unget('d');
    EXPECT_FALSE(in->has_pushback());
    EXPECT_EQ(in->buffered_count(), 3);
    in->consume(3);
    EXPECT_FALSE(in->fill());
    EXPECT_TRUE(in->at_eof());
}

// A look ahead takes nothing: every byte is still read once, in order, across
// the buffer's refills, and the byte just read can still be put back.
TEST_F(InputTest, PeekLooksAheadWithoutTaking) {
    const std::string text = big_input();
    for (int ahead : {0, 1, 7, InputStream::peek_limit - 1}) {
        SCOPED_TRACE(ahead);
        TempInput in(text);
        std::string got;
        for (size_t i = 0; i < text.size(); ++i) {
            const int expected = i + ahead < text.size()
                                     ? static_cast<uint8_t>(text[i + static_cast<size_t>(ahead)])
                                     : end_of_input;
            ASSERT_EQ((*in).peek(ahead), expected) << i;
            int c = (*in).get();
            // The byte just read goes back and comes again, even after the
            // look ahead has moved the buffer and met the end.
            (*in).unget(c);
            ASSERT_FALSE((*in).has_pushback()) << i;
            ASSERT_EQ((*in).get(), c);
            got += static_cast<char>(c);
        }
        EXPECT_EQ(got, text);
        EXPECT_EQ((*in).get(), end_of_input);
        EXPECT_TRUE((*in).at_eof());
    }
}

TEST_F(InputTest, EndMetByAPeekLeavesTheBytesBeforeIt) {
    TempInput in("abc");
    EXPECT_EQ((*in).peek(3), end_of_input);
    // Bytes are left: neither the end nor a failure yet, for the block
    // readers that ask.
    EXPECT_FALSE((*in).at_eof());
    EXPECT_FALSE((*in).failed());
    EXPECT_EQ((*in).peek(2), 'c');
    EXPECT_EQ((*in).get(), 'a');
    EXPECT_TRUE((*in).fill());
    EXPECT_EQ((*in).buffered_count(), 2);
    (*in).consume(2);
    EXPECT_TRUE((*in).at_eof());
    EXPECT_EQ((*in).peek(0), end_of_input);
}

TEST_F(InputTest, PeekSeesThePushedBackByteFirst) {
    TempInput in("xyz");
    ASSERT_EQ((*in).get(), 'x');
    (*in).unget('Q');  // not the byte read: goes to the push-back slot
    ASSERT_TRUE((*in).has_pushback());
    EXPECT_EQ((*in).peek(0), 'Q');
    EXPECT_EQ((*in).peek(1), 'y');
    EXPECT_EQ((*in).peek(2), 'z');
    EXPECT_EQ((*in).peek(3), end_of_input);
    EXPECT_EQ((*in).get(), 'Q');
    EXPECT_EQ((*in).get(), 'y');
}

TEST_F(InputTest, PeekOnAPipeWaitsForTheBytesItNeeds) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ASSERT_EQ(::write(fds[1], "ab", 2), 2);
    InputStream stream;
    stream.attach(fds[0]);
    EXPECT_EQ(stream.get(), 'a');
    ASSERT_EQ(::write(fds[1], "cd", 2), 2);
    ::close(fds[1]);
    EXPECT_EQ(stream.peek(2), 'd');  // b is buffered, c and d come with a second read
    EXPECT_EQ(stream.peek(3), end_of_input);
    EXPECT_EQ(stream.get(), 'b');
    EXPECT_EQ(stream.get(), 'c');
    EXPECT_EQ(stream.get(), 'd');
    EXPECT_EQ(stream.get(), end_of_input);
    stream.close();
}

}  // namespace
}  // namespace leaf
