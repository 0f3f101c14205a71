// The copy of an input that cannot seek, when it stops: the block it could
// not take is held, going back works until the input is read past it, and
// nothing read is lost or read twice. The copy stops on a file-size limit
// (EFBIG), and before its file system would be left with less than a
// twentieth free (on a tmpfs of its own, where the test may mount one).
// Streams set aside and taken back; End's skip that stays in the kept text.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "input/input_stream.h"
#include "input/reader.h"
#include "support.h"

namespace leaf {
namespace {

using testing::TempDir;

// Lines "L0000001\n" on, n of them: every line tells where it belongs.
std::string numbered_lines(int n) {
    std::string text;
    char line[16];
    for (int i = 1; i <= n; ++i) {
        std::snprintf(line, sizeof line, "L%07d\n", i);
        text += line;
    }
    return text;
}

// The read end of a socket pair (which cannot seek, as a pipe cannot) fed
// with the bytes by a thread of its own, in pieces of at most piece bytes:
// for more than a pipe can hold. The writer gives up without SIGPIPE when the
// reader closes first.
class FedInput {
public:
    explicit FedInput(std::string bytes, size_t piece = 65536) {
        int ends[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
        fd_ = ends[0];
        writer_ = std::thread([bytes = std::move(bytes), piece, fd = ends[1]] {
            size_t sent = 0;
            while (sent < bytes.size()) {
                const size_t n = std::min(piece, bytes.size() - sent);
                const ssize_t done = ::send(fd, bytes.data() + sent, n, MSG_NOSIGNAL);
                if (done <= 0) break;
                sent += static_cast<size_t>(done);
            }
            ::close(fd);
        });
    }
    ~FedInput() { writer_.join(); }
    FedInput(const FedInput&) = delete;
    FedInput& operator=(const FedInput&) = delete;

    int fd() const { return fd_; }

private:
    int fd_ = -1;
    std::thread writer_;
};

// The read end of a pipe made large enough to hold the bytes, which it holds
// before the first read: every read then takes as much as it asks for.
int filled_pipe(const std::string& bytes) {
    int ends[2];
    EXPECT_EQ(::pipe(ends), 0);
    EXPECT_GE(::fcntl(ends[1], F_SETPIPE_SZ, static_cast<int>(bytes.size())),
              static_cast<int>(bytes.size()));
    EXPECT_EQ(::write(ends[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(ends[1]);
    return ends[0];
}

// Files of the process may grow to the limit only; a write past it fails
// with EFBIG (SIGXFSZ ignored, as leaf ignores it). Undone at the end.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        EXPECT_EQ(::getrlimit(RLIMIT_FSIZE, &saved_), 0);
        previous_ = ::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        ::signal(SIGXFSZ, previous_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved_{};
    sighandler_t previous_ = SIG_DFL;
};

// TMPDIR names the directory while the object lives.
class TemporaryDirectoryIs {
public:
    explicit TemporaryDirectoryIs(const std::string& dir) {
        if (const char* value = std::getenv("TMPDIR")) saved_ = value;
        ::setenv("TMPDIR", dir.c_str(), 1);
    }
    ~TemporaryDirectoryIs() {
        if (saved_)
            ::setenv("TMPDIR", saved_->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }
    TemporaryDirectoryIs(const TemporaryDirectoryIs&) = delete;
    TemporaryDirectoryIs& operator=(const TemporaryDirectoryIs&) = delete;

private:
    std::optional<std::string> saved_;
};

// Bytes taken with get() while the input can still be gone back over, up to
// where the kept text ends (or the input does).
std::string read_kept(InputStream& stream) {
    std::string text;
    while (!stream.at_end_of_kept()) {
        const int c = stream.get();
        if (c == end_of_input) break;
        EXPECT_TRUE(stream.can_go_back()) << "at " << text.size();
        text += static_cast<char>(c);
    }
    return text;
}

std::string read_rest(InputStream& stream) {
    std::string text;
    for (int c = stream.get(); c != end_of_input; c = stream.get()) text += static_cast<char>(c);
    return text;
}

// The copy stops at a file-size limit, wherever in a block it falls: what
// was read stays readable from the start up to the end of the block the copy
// could not take, then the input reads on with no going back, and every byte
// comes exactly once in each reading.
TEST(KeptCopy, StopsAtAFileSizeLimitAndHoldsTheBlockItCouldNotTake) {
    const std::string text = numbered_lines(60000);  // 540,000 bytes
    for (rlim_t limit : {rlim_t{0}, rlim_t{100000}, rlim_t{65536 * 3}, rlim_t{300001}}) {
        SCOPED_TRACE(limit);
        InputStream stream;
        stream.attach(filled_pipe(text));
        const FileSizeLimit small(limit);
        ASSERT_TRUE(stream.keep_for_going_back());
        const std::string first = read_kept(stream);
        ASSERT_TRUE(stream.at_end_of_kept()) << "the copy never stopped";
        EXPECT_GE(first.size(), limit) << "everything the copy took is kept";
        EXPECT_EQ(first, text.substr(0, first.size()));
        EXPECT_TRUE(stream.report_keep_loss());
        EXPECT_FALSE(stream.report_keep_loss()) << "told once";

        // Read again from places in the copy and in the held block.
        for (size_t offset : {size_t{0}, first.size() / 2, first.size() - 1, first.size()}) {
            ASSERT_TRUE(stream.seek(static_cast<int64_t>(offset))) << offset;
            EXPECT_EQ(read_kept(stream), first.substr(offset)) << offset;
        }
        EXPECT_FALSE(stream.seek(static_cast<int64_t>(first.size()) + 1)) << "never read";
        EXPECT_TRUE(stream.at_end_of_kept()) << "a refused seek changes nothing";

        // On past the held block: the rest, once, and no going back.
        const std::string rest = read_rest(stream);
        EXPECT_TRUE(first + rest == text) << first.size() << " + " << rest.size();
        EXPECT_FALSE(stream.can_go_back());
        EXPECT_FALSE(stream.at_end_of_kept());
        EXPECT_FALSE(stream.seek(0));
        stream.close();
    }
}

// Going back is lost when the input is read past the held block, but the
// last bytes taken are still in the buffer: a seek back to them (where a
// command began) is granted, one before them refused with nothing changed.
TEST(KeptCopy, PastTheHeldBlockASeekStillReachesTheBuffer) {
    const std::string text = numbered_lines(30000);
    InputStream stream;
    stream.attach(filled_pipe(text));
    const FileSizeLimit small(50000);
    ASSERT_TRUE(stream.keep_for_going_back());
    const std::string first = read_kept(stream);
    ASSERT_TRUE(stream.at_end_of_kept());
    const int64_t frontier = static_cast<int64_t>(first.size());
    ASSERT_NE(stream.get(), end_of_input);  // the read past it
    EXPECT_FALSE(stream.can_go_back());
    const int64_t back = frontier - InputStream::lookback;
    ASSERT_TRUE(stream.seek(back));
    EXPECT_EQ(static_cast<char>(stream.get()), text[static_cast<size_t>(back)]);
    EXPECT_FALSE(stream.seek(back - 1));
    EXPECT_EQ(static_cast<char>(stream.get()), text[static_cast<size_t>(back) + 1]);
    EXPECT_EQ(read_rest(stream), text.substr(static_cast<size_t>(back) + 2));
    stream.close();
}

// A copy that cannot take even the first block: that block is held, and the
// input can be read again from its start until it is read past it.
TEST(KeptCopy, ACopyThatTakesNothingStillHoldsTheFirstBlock) {
    const std::string text = numbered_lines(20000);
    InputStream stream;
    stream.attach(filled_pipe(text));
    ASSERT_TRUE(stream.fill());
    const int64_t first_block = stream.buffered_count();
    const FileSizeLimit none(0);
    ASSERT_TRUE(stream.keep_for_going_back());
    EXPECT_TRUE(stream.report_keep_loss());
    const std::string first = read_kept(stream);
    EXPECT_EQ(static_cast<int64_t>(first.size()), first_block);
    ASSERT_TRUE(stream.seek(1));
    EXPECT_EQ(read_kept(stream), first.substr(1));
    EXPECT_EQ(first + read_rest(stream), text);
    stream.close();
}

// An input that ends inside the held block has nothing past it to lose: it
// goes back to its start whatever is read.
TEST(KeptCopy, AnInputThatEndsInTheHeldBlockGoesBackForGood) {
    const std::string text = numbered_lines(13000);  // 117,000 bytes: two blocks
    InputStream stream;
    stream.attach(filled_pipe(text));
    const FileSizeLimit small(100000);
    ASSERT_TRUE(stream.keep_for_going_back());
    std::string all = read_kept(stream);
    all += read_rest(stream);
    EXPECT_EQ(all, text);
    EXPECT_TRUE(stream.can_go_back());
    EXPECT_FALSE(stream.at_end_of_kept()) << "the end is the end";
    ASSERT_TRUE(stream.seek(0));
    EXPECT_EQ(read_rest(stream), text);
    stream.close();
}

// End's skip on such an input stops at the start of the line that runs past
// the kept text; a skip from the middle of a line that never passes a line
// feed stays where it began.
TEST(KeptCopy, TheKeptSkipEndsAtTheLastWholeLine) {
    const std::string text = numbered_lines(30000);
    auto reader = std::make_unique<Reader>();
    reader->begin(filled_pipe(text));
    const FileSizeLimit small(100003);
    ASSERT_TRUE(reader->keep_for_going_back());
    reader->next();
    reader->next();
    reader->skip_kept_lines(INT64_MAX);
    const TextPosition stop = reader->position();
    ASSERT_GT(stop.offset, 100003);
    EXPECT_EQ(stop.offset % 9, 0) << "a line start";
    EXPECT_EQ(stop.line, stop.offset / 9);
    EXPECT_TRUE(reader->can_go_back());

    // The line it stands in runs past the kept text: skipping it stays.
    reader->skip_kept_lines(INT64_MAX);
    EXPECT_EQ(reader->position(), stop);
    // A plain skip goes on, and the lines come in order.
    reader->skip_lines(1);
    EXPECT_EQ(reader->position().offset, stop.offset + 9);
    EXPECT_FALSE(reader->can_go_back());
    std::string rest;
    for (int c = reader->next(); c != end_of_input; c = reader->next()) rest += static_cast<char>(c);
    EXPECT_TRUE(rest == text.substr(static_cast<size_t>(stop.offset) + 9));
    reader->close();
}

// The copy stops before it would leave less than a twentieth of its file
// system free, long before the disk is full.
TEST(KeptCopy, StopsBeforeItsFileSystemIsNearlyFull) {
    TempDir dir;
    const std::string mount_point = dir / "small";
    ASSERT_EQ(::mkdir(mount_point.c_str(), 0700), 0);
    if (::mount("tmpfs", mount_point.c_str(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "no tmpfs can be mounted here";
    struct Unmount {
        const std::string& at;
        ~Unmount() { ::umount(at.c_str()); }
    } unmount{mount_point};
    const TemporaryDirectoryIs tmpdir(mount_point);

    const std::string text = numbered_lines(250000);  // 2,250,000 bytes
    FedInput fed(text);
    InputStream stream;
    stream.attach(fed.fd());
    ASSERT_TRUE(stream.keep_for_going_back());
    const std::string first = read_kept(stream);
    ASSERT_TRUE(stream.at_end_of_kept());
    EXPECT_TRUE(stream.report_keep_loss());
    struct statvfs space;
    ASSERT_EQ(::statvfs(mount_point.c_str(), &space), 0);
    EXPECT_GE(space.f_bavail * 20, space.f_blocks) << "more than a twentieth is left free";
    EXPECT_GT(first.size(), 800000u) << "the copy took what it could";
    ASSERT_TRUE(stream.seek(0));
    EXPECT_TRUE(read_kept(stream) == first);
    EXPECT_TRUE(first + read_rest(stream) == text);
    stream.close();
}

// A stream set aside and taken back reads its input again from the copy,
// and goes on with the descriptor where it left off.
TEST(KeptCopy, ParkedAndResumedFromTheStart) {
    const std::string text = numbered_lines(20000);
    auto reader = std::make_unique<Reader>();
    reader->begin(filled_pipe(text));
    ASSERT_TRUE(reader->keep_for_going_back());
    reader->skip_lines(100);
    auto parked = std::make_unique<InputStream>();
    reader->park(*parked);
    EXPECT_FALSE(reader->is_open());
    EXPECT_TRUE(parked->is_open());
    auto again = std::make_unique<Reader>();
    ASSERT_TRUE(again->resume(*parked));
    EXPECT_FALSE(parked->is_open());
    EXPECT_EQ(again->position(), TextPosition{});
    std::string all;
    for (int c = again->next(); c != end_of_input; c = again->next()) all += static_cast<char>(c);
    EXPECT_TRUE(all == text);
    again->close();
}

}  // namespace
}  // namespace leaf
