#include "input/input_stream.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "input/reader.h"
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
    Output& out() { return guard.session().screen.out; }

    FakeConsole console;
    ConsoleGuard guard{console};
};

// The offset counts every byte taken, carriage returns too; a read that
// meets the end takes nothing, however often it is made.
TEST_F(InputTest, NextCountsCarriageReturnsAndNotTheEnd) {
    struct Case {
        std::string input;
        std::vector<int> bytes;       // results of successive next() calls
        std::vector<int64_t> offsets;  // the offset after each
    };
    const Case cases[] = {
        {"a\r\nb", {'a', '\n', 'b', -1}, {1, 3, 4, 4}},
        {"\r", {-1}, {1}},
        {"x\ry\r", {'x', 'y', -1, -1}, {1, 3, 4, 4}},
        {"", {-1, -1, -1}, {0, 0, 0}},
        {std::string("\x1a\0\xff", 3), {0x1a, 0, 0xff, -1}, {1, 2, 3, 3}},
    };
    for (const Case& c : cases) {
        guard.reset();
        TempInput in(c.input);
        for (size_t i = 0; i < c.bytes.size(); ++i) {
            EXPECT_EQ(in.reader().next(), c.bytes[i]) << c.input << " #" << i;
            EXPECT_EQ(in.reader().position().offset, c.offsets[i]) << c.input << " #" << i;
        }
    }
}

TEST_F(InputTest, Unread) {
    TempInput in("ab");
    Reader& reader = in.reader();
    int c = reader.next();
    reader.unread(c);
    EXPECT_EQ(reader.position().offset, 0);
    EXPECT_EQ(reader.next(), 'a');
    EXPECT_EQ(reader.next(), 'b');
    // The end takes nothing, and giving it back gives nothing back; nothing
    // is pushed.
    EXPECT_EQ(reader.next(), -1);
    EXPECT_EQ(reader.position().offset, 2);
    reader.unread(-1);
    EXPECT_EQ(reader.position().offset, 2);
    EXPECT_FALSE(reader.has_pushback());
    // The flag is sticky: a push-back is refused.
    reader.stream().unget('z');
    EXPECT_EQ(reader.next(), -1);
    EXPECT_TRUE(reader.stream().at_eof());
}

// A byte pushed back that is not the one just read still comes back first.
TEST_F(InputTest, PushBackOfAnotherByte) {
    TempInput in("ab");
    InputStream& stream = in.reader().stream();
    EXPECT_EQ(stream.get(), 'a');
    stream.unget('q');
    EXPECT_TRUE(stream.has_pushback());
    EXPECT_EQ(stream.get(), 'q');
    EXPECT_EQ(stream.get(), 'b');
}

TEST_F(InputTest, SeekResumesAfterTheEnd) {
    TempInput in("one\ntwo\n");
    Reader& reader = in.reader();
    while (reader.next() != -1) {
    }
    EXPECT_TRUE(reader.stream().at_eof());
    reader.seek({4, 1});
    EXPECT_FALSE(reader.stream().at_eof());
    EXPECT_EQ(reader.next(), 't');
    reader.seek({0, 0});
    EXPECT_EQ(reader.next(), 'o');
}

// The reference: skip_lines as next() alone would do it.
void skip_lines_by_bytes(int64_t n, Reader& reader) {
    while (n > 0) {
        int c = reader.next();
        if (c == end_of_input) return;
        if (c == '\n') --n;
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
        {"a\nb\n", 5, 2, 4, -1},  // the read that met the end takes nothing
        {"a\nb\n", 0, 0, 0, 'a'},
        {"a\nb\n", -3, 0, 0, 'a'},
        {"", 1, 0, 0, -1},
        {"\n\n\n", 3, 3, 3, -1},
        {"no line end", 1, 0, 11, -1},
    };
    for (const Case& c : cases) {
        guard.reset();
        TempInput in(c.input);
        Reader& reader = in.reader();
        reader.skip_lines(c.n);
        EXPECT_EQ(reader.position().line, c.line) << c.input << " " << c.n;
        EXPECT_EQ(reader.position().offset, c.offset) << c.input << " " << c.n;
        EXPECT_EQ(reader.next(), c.next) << c.input << " " << c.n;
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
                Reader& reader = in.reader();
                if (start == 1) reader.unread(reader.next());
                if (start == 2) {
                    reader.next();
                    reader.unread('Q');  // not the byte read: goes to the push-back slot
                    ASSERT_TRUE(reader.has_pushback());
                }
                if (fast) {
                    reader.skip_lines(n);
                } else {
                    skip_lines_by_bytes(n, reader);
                }
                int next = reader.next();
                if (!fast) {
                    expect_line = reader.position().line;
                    expect_offset = reader.position().offset;
                    expect_next = next;
                    continue;
                }
                EXPECT_EQ(reader.position().line, expect_line) << n << " " << start;
                EXPECT_EQ(reader.position().offset, expect_offset) << n << " " << start;
                EXPECT_EQ(next, expect_next) << n << " " << start;
            }
        }
    }
}

TEST_F(InputTest, CopyThroughIsByteForByte) {
    struct Case {
        const char* name;
        std::string input;
        bool peek;  // the first byte was looked at with next() / unread()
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
        out().set_block(false);
        TempInput in(c.input);
        Reader& reader = in.reader();
        ASSERT_TRUE(reader.seek({0, 3}));
        if (c.peek) reader.unread(reader.next());
        int64_t offset = reader.position().offset;
        out().put_text("banner|");
        copy_through(reader, out());
        out().flush();
        EXPECT_TRUE(console.screen == "banner|" + c.input)
            << c.name << ": " << console.screen.size() << " bytes";
        EXPECT_EQ(reader.position().offset, offset) << c.name;
        EXPECT_EQ(reader.position().line, 3) << c.name;
    }
}

TEST_F(InputTest, CopyThroughFromAPipe) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const std::string text = "piped\r\n\x1a text\n";
    ASSERT_EQ(::write(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fds[1]);
    auto in = std::make_unique<Reader>();
    in->begin(fds[0]);
    copy_through(*in, out());
    out().flush();
    in->close();
    EXPECT_EQ(console.screen, text);
}

// A descriptor that cannot be read (a directory) looks like the end of input
// to every reader.
TEST_F(InputTest, ReadErrorLooksLikeTheEnd) {
    enum Way { by_next, by_skip, by_copy };
    for (Way r : {by_next, by_skip, by_copy}) {
        guard.reset();
        auto in = std::make_unique<Reader>();
        in->begin(::open("/", O_RDONLY | O_DIRECTORY));
        ASSERT_TRUE(in->is_open());
        if (r == by_next) {
            EXPECT_EQ(in->next(), -1);
        } else if (r == by_skip) {
            in->skip_lines(10);
        } else {
            copy_through(*in, out());
        }
        out().flush();
        EXPECT_TRUE(in->stream().failed()) << r;
        EXPECT_EQ(in->position().line, 0) << r;
        EXPECT_EQ(console.screen, "") << r;
        // Sticky: reads go on returning the end.
        EXPECT_EQ(in->stream().get(), -1) << r;
        in->close();
    }
}

// The failure is told once, however often the input is read again.
TEST_F(InputTest, ReadErrorIsToldOnce) {
    auto in = std::make_unique<Reader>();
    in->begin(::open("/", O_RDONLY | O_DIRECTORY));
    EXPECT_EQ(in->stream().take_read_error(), 0) << "nothing read yet";
    EXPECT_EQ(in->next(), -1);
    EXPECT_EQ(in->stream().take_read_error(), EISDIR);
    EXPECT_EQ(in->stream().take_read_error(), 0);
    ASSERT_TRUE(in->seek({0, 0}));
    EXPECT_EQ(in->next(), -1);
    EXPECT_EQ(in->stream().take_read_error(), 0) << "told already";
    in->close();
}

// The read end of a pipe that holds the bytes (up to 1 MiB), its writer
// closed, so that every read takes what it asks for.
int pipe_holding(const std::string& bytes) {
    int ends[2];
    EXPECT_EQ(::pipe(ends), 0);
    if (bytes.size() > 65536) {
        EXPECT_GE(::fcntl(ends[1], F_SETPIPE_SZ, static_cast<int>(bytes.size())),
                  static_cast<int>(bytes.size()));
    }
    EXPECT_EQ(::write(ends[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(ends[1]);
    return ends[0];
}

// An input that cannot go back still seeks inside its buffer, which keeps
// the last bytes taken before each refill: a command that looked a little
// way ahead can stand where it began. Before that the seek is refused, and
// the next byte is the one it was.
TEST_F(InputTest, UnkeptInputSeeksInsideItsBuffer) {
    std::string text;
    for (int i = 0; text.size() < 3 * InputStream::buffer_size; ++i)
        text += std::string(i % 61, static_cast<char>('a' + i % 26)) + "\n";
    auto in = std::make_unique<Reader>();
    in->begin(pipe_holding(text));
    Reader& reader = *in;
    ASSERT_FALSE(reader.can_go_back());
    std::string got;
    for (int i = 0; i < InputStream::buffer_size + 10; ++i) got += static_cast<char>(reader.next());
    const TextPosition here = reader.position();
    const int64_t offsets[] = {here.offset, here.offset - 1,
                               InputStream::buffer_size - InputStream::lookback};
    for (int64_t offset : offsets) {
        ASSERT_TRUE(reader.seek({offset, 0})) << offset;
        EXPECT_EQ(reader.next(), static_cast<uint8_t>(text[static_cast<size_t>(offset)])) << offset;
    }
    ASSERT_TRUE(reader.seek(here));
    EXPECT_FALSE(reader.seek({InputStream::buffer_size - InputStream::lookback - 1, 0}));
    EXPECT_FALSE(reader.seek({0, 0}));
    EXPECT_EQ(reader.position(), here);
    std::string rest;
    for (int c = reader.next(); c != end_of_input; c = reader.next()) rest += static_cast<char>(c);
    EXPECT_TRUE(got + rest == text) << "nothing lost or read twice";
    in->close();
}

// The thread is asleep in poll(2).
bool polling(pid_t thread) {
    std::ifstream file("/proc/self/task/" + std::to_string(thread) + "/syscall");
    long number = -1;
    if (!(file >> number)) return false;
#ifdef SYS_poll
    if (number == SYS_poll) return true;
#endif
    return number == SYS_ppoll;
}

// A descriptor left non-blocking by whoever handed it over is waited for as
// a blocking one would be: no read error, nothing lost. The bytes come once
// the reader waits for them (or has given up).
TEST_F(InputTest, NonBlockingInputIsWaitedFor) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ASSERT_EQ(::fcntl(ends[0], F_SETFL, ::fcntl(ends[0], F_GETFL) | O_NONBLOCK), 0);
    const std::string text = "late\ntext\n";
    const pid_t reader_thread = static_cast<pid_t>(::syscall(SYS_gettid));
    std::atomic<bool> done{false};
    std::thread writer([&] {
        while (!polling(reader_thread) && !done) std::this_thread::yield();
        EXPECT_EQ(::write(ends[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
        ::close(ends[1]);
    });
    auto in = std::make_unique<Reader>();
    in->begin(ends[0]);
    std::string got;
    for (int c = in->next(); c != end_of_input; c = in->next()) got += static_cast<char>(c);
    done = true;
    writer.join();
    EXPECT_EQ(got, text);
    EXPECT_FALSE(in->stream().failed());
    EXPECT_EQ(in->stream().take_read_error(), 0);
    in->close();
}

TEST_F(InputTest, BlockAccessors) {
    TempInput in("abc\ndef");
    InputStream& stream = in.reader().stream();
    EXPECT_EQ(stream.buffered_count(), 0);
    ASSERT_TRUE(stream.fill());
    ASSERT_EQ(stream.buffered_count(), 7);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(stream.buffered()), 3), "abc");
    stream.consume(4);
    EXPECT_EQ(stream.get(), 'd');
    stream.unget('d');
    EXPECT_FALSE(stream.has_pushback());
    EXPECT_EQ(stream.buffered_count(), 3);
    stream.consume(3);
    EXPECT_FALSE(stream.fill());
    EXPECT_TRUE(stream.at_eof());
}

// A look ahead takes nothing: every byte is still read once, in order, across
// the buffer's refills, and the byte just read can still be put back.
TEST_F(InputTest, PeekLooksAheadWithoutTaking) {
    const std::string text = big_input();
    for (int ahead : {0, 1, 7, InputStream::peek_limit - 1}) {
        SCOPED_TRACE(ahead);
        TempInput in(text);
        InputStream& stream = in.reader().stream();
        std::string got;
        for (size_t i = 0; i < text.size(); ++i) {
            const int expected = i + ahead < text.size()
                                     ? static_cast<uint8_t>(text[i + static_cast<size_t>(ahead)])
                                     : end_of_input;
            ASSERT_EQ(stream.peek(ahead), expected) << i;
            int c = stream.get();
            // The byte just read goes back and comes again, even after the
            // look ahead has moved the buffer and met the end.
            stream.unget(c);
            ASSERT_FALSE(stream.has_pushback()) << i;
            ASSERT_EQ(stream.get(), c);
            got += static_cast<char>(c);
        }
        EXPECT_EQ(got, text);
        EXPECT_EQ(stream.get(), end_of_input);
        EXPECT_TRUE(stream.at_eof());
    }
}

TEST_F(InputTest, EndMetByAPeekLeavesTheBytesBeforeIt) {
    TempInput in("abc");
    InputStream& stream = in.reader().stream();
    EXPECT_EQ(stream.peek(3), end_of_input);
    // Bytes are left: neither the end nor a failure yet, for the block
    // readers that ask.
    EXPECT_FALSE(stream.at_eof());
    EXPECT_FALSE(stream.failed());
    EXPECT_EQ(stream.peek(2), 'c');
    EXPECT_EQ(stream.get(), 'a');
    EXPECT_TRUE(stream.fill());
    EXPECT_EQ(stream.buffered_count(), 2);
    stream.consume(2);
    EXPECT_TRUE(stream.at_eof());
    EXPECT_EQ(stream.peek(0), end_of_input);
}

TEST_F(InputTest, PeekSeesThePushedBackByteFirst) {
    TempInput in("xyz");
    InputStream& stream = in.reader().stream();
    ASSERT_EQ(stream.get(), 'x');
    stream.unget('Q');  // not the byte read: goes to the push-back slot
    ASSERT_TRUE(stream.has_pushback());
    EXPECT_EQ(stream.peek(0), 'Q');
    EXPECT_EQ(stream.peek(1), 'y');
    EXPECT_EQ(stream.peek(2), 'z');
    EXPECT_EQ(stream.peek(3), end_of_input);
    EXPECT_EQ(stream.get(), 'Q');
    EXPECT_EQ(stream.get(), 'y');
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
