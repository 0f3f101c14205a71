// Nothing read is lost, end to end: the copy of a piped input or a FIFO that
// stops when its disk fills (a tmpfs of 1 MiB where the test may mount one,
// else a file-size limit), End and the search on what is kept. Each case
// checks that every line is shown once, the message and the status, and that
// leaf still answers keys.
#include "harness.h"
#include "pager_bytes.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace leaf::e2e {
namespace {

constexpr const char* prlimit_program = "/usr/bin/prlimit";
constexpr int all_lines = 433333;  // num.txt: 3,899,997 bytes

// "L0000001\n" up to "L<last>\n": every line tells its number.
std::string num_lines(int first, int last) {
    std::string text;
    char line[16];
    for (int i = first; i <= last; ++i) {
        std::snprintf(line, sizeof line, "L%07d\n", i);
        text += line;
    }
    return text;
}

const std::string& num_txt() {
    static const std::string text = num_lines(1, all_lines);
    return text;
}

// The number of a row that shows one line of num.txt, else -1.
int line_number(const std::string& row) {
    if (row.size() != 8 || row[0] != 'L') return -1;
    for (size_t i = 1; i < row.size(); ++i)
        if (row[i] < '0' || row[i] > '9') return -1;
    return std::stoi(row.substr(1));
}

// The lines of num.txt in what leaf wrote, in the order it wrote them: each
// piece between line feeds taken after its last carriage return (a line
// written over the prompt starts with one), its escape sequences dropped.
std::vector<int> lines_written(const std::string& written) {
    static const std::regex sequence("\x1b\\[[0-9;]*[A-Za-z]");
    std::vector<int> numbers;
    std::istringstream pieces(written);
    for (std::string piece; std::getline(pieces, piece);) {
        const size_t cr = piece.rfind('\r');
        if (cr != std::string::npos) piece.erase(0, cr + 1);
        const int n = line_number(std::regex_replace(piece, sequence, ""));
        if (n > 0) numbers.push_back(n);
    }
    return numbers;
}

// Every line from first to last once, in order, and nothing else.
::testing::AssertionResult shown_once(const std::vector<int>& numbers, int first, int last) {
    if (numbers.empty()) return ::testing::AssertionFailure() << "no line shown";
    for (size_t i = 0; i < numbers.size(); ++i) {
        if (numbers[i] != first + static_cast<int>(i))
            return ::testing::AssertionFailure()
                   << "line " << first + static_cast<int>(i) << " expected, L" << numbers[i]
                   << " shown (" << i << " lines after L" << first << ")";
    }
    if (numbers.back() != last)
        return ::testing::AssertionFailure() << "the last line shown is L" << numbers.back()
                                             << ", not L" << last;
    return ::testing::AssertionSuccess();
}

// Where leaf keeps its copy of an input: a tmpfs of 1 MiB mounted in the
// test's directory, or any directory with leaf's files limited to 1,000,000
// bytes.
enum class DiskKind { tmpfs, file_size_limit };

const char* kind_name(DiskKind kind) {
    return kind == DiskKind::tmpfs ? "a tmpfs of 1 MiB" : "a file-size limit";
}

class SmallDisk {
public:
    SmallDisk(Harness& h, DiskKind kind) : kind_(kind), mount_point_(h.path("small")) {
        if (kind == DiskKind::tmpfs) {
            h.make_dir("small", 0700);
            usable_ = ::mount("tmpfs", mount_point_.c_str(), "tmpfs", 0, "size=1m") == 0;
            mounted_ = usable_;
        } else {
            usable_ = ::access(prlimit_program, X_OK) == 0;
        }
    }
    // Detached even while leaf still holds its copy there (a test that
    // failed before leaf ended), before the harness removes the directory.
    ~SmallDisk() {
        if (mounted_) ::umount2(mount_point_.c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool usable() const { return usable_; }
    const std::string& mount_point() const { return mount_point_; }

    // leaf with the arguments, its copies kept on the small disk.
    Launch launch(std::vector<std::string> args) const {
        if (kind_ == DiskKind::tmpfs) return Launch(args).with_env("TMPDIR", mount_point_);
        args.insert(args.begin(), {"--fsize=1000000", leaf_binary});
        return Launch(args).with_program(prlimit_program);
    }

private:
    DiskKind kind_;
    std::string mount_point_;
    bool usable_ = false;
    bool mounted_ = false;
};

const DiskKind disk_kinds[] = {DiskKind::tmpfs, DiskKind::file_size_limit};

const std::string keep_lost = "Can't keep the input: no going back";

// A writer that opens the FIFO (waiting for leaf to open its end), writes
// the bytes and closes it; it gives up when leaf closes its end first.
class FifoWriter {
public:
    FifoWriter(std::string path, std::string bytes) {
        ::signal(SIGPIPE, SIG_IGN);
        thread_ = std::thread([path = std::move(path), bytes = std::move(bytes)] {
            const int fd = ::open(path.c_str(), O_WRONLY);
            if (fd < 0) return;
            size_t sent = 0;
            while (sent < bytes.size()) {
                const ssize_t n = ::write(fd, bytes.data() + sent, bytes.size() - sent);
                if (n <= 0) break;
                sent += static_cast<size_t>(n);
            }
            ::close(fd);
        });
    }
    ~FifoWriter() { thread_.join(); }
    FifoWriter(const FifoWriter&) = delete;
    FifoWriter& operator=(const FifoWriter&) = delete;

private:
    std::thread thread_;
};

// The input of a case: num.txt piped, or written into a FIFO named "fifo".
enum class Source { pipe, fifo };

const char* source_name(Source source) { return source == Source::pipe ? "piped" : "a FIFO"; }

// leaf started on num.txt from the source, kept on the disk; the FIFO's
// writer, when there is one.
std::optional<FifoWriter> start_on(Harness& h, const SmallDisk& disk, Source source) {
    if (source == Source::pipe) {
        h.start(disk.launch({}).with_stdin(num_txt()));
        return std::nullopt;
    }
    EXPECT_EQ(::mkfifo(h.path("fifo").c_str(), 0600), 0);
    h.start(disk.launch({"fifo"}));
    return std::optional<FifoWriter>(std::in_place, h.path("fifo"), num_txt());
}

// --- The copy stops -----------------------------------------------------------

// End goes as far as the copy kept: the screenful before the end of the kept
// text, then the message. Space goes on from there, every line once; then
// nothing goes back (the bell), and End is refused at once.
TEST(KeptInput, EndWhenTheCopyStopsShowsTheKeptTextAndGoesOn) {
    for (DiskKind kind : disk_kinds) {
        for (Source source : {Source::pipe, Source::fifo}) {
            SCOPED_TRACE(std::string(kind_name(kind)) + ", " + source_name(source));
            Harness h;
            SmallDisk disk(h, kind);
            if (!disk.usable()) continue;
            std::optional<FifoWriter> writer = start_on(h, disk, source);
            h.wait_for_key_read();
            EXPECT_EQ(h.row(22), "L0000023");
            h.press({keys::end});
            h.wait_for_key_read();
            const int last = line_number(h.row(22));
            ASSERT_GT(last, 100000) << h.screen_text();
            EXPECT_LT(last, 130000) << "the copy went on past its disk";
            for (int row = 0; row < 23; ++row) EXPECT_EQ(line_number(h.row(row)), last - 22 + row);
            EXPECT_EQ(h.standout_text(23), keep_lost);
            if (kind == DiskKind::tmpfs) {
                struct statvfs space;
                ASSERT_EQ(::statvfs(disk.mount_point().c_str(), &space), 0);
                EXPECT_GE(space.f_bavail * 20, space.f_blocks) << "a twentieth stays free";
            }

            h.mark();
            h.press({" "});
            h.wait_for_key_read();
            EXPECT_TRUE(shown_once(lines_written(h.written_since_mark()), last + 1, last + 23));
            // The prompt now on the bottom row.
            EXPECT_EQ(h.standout_text(24), "--Leaf--");
            const int bells = h.bells();
            h.press({"b"});
            h.wait_for_key_read();
            EXPECT_EQ(h.bells(), bells + 1) << "no going back past the kept text";
            h.press({keys::end});
            h.wait_for_key_read();
            EXPECT_EQ(h.bells(), bells + 2);
            EXPECT_EQ(line_number(h.row(23)), last + 23);
            h.press({"="});
            h.wait_for_key_read();
            EXPECT_EQ(h.row(24), std::to_string(last + 23));
            h.press({"q"});
            EXPECT_EQ(h.wait_for_exit(), ExitStatus::code(0));
            EXPECT_EQ(h.modes(), h.initial_modes());
        }
    }
}

// Paged in screenfuls of 100,000 lines while the copy stops and after: every
// line of the input shown once, to its end, and leaf ends with status 0 (a
// file-size limit no longer kills it with SIGXFSZ).
TEST(KeptInput, EveryLineIsShownOnceWhenTheCopyStops) {
    for (DiskKind kind : disk_kinds) {
        SCOPED_TRACE(kind_name(kind));
        Harness h;
        SmallDisk disk(h, kind);
        if (!disk.usable()) continue;
        h.start(disk.launch({}).with_stdin(num_txt()));
        h.wait_for_key_read();
        h.press({"100000z"});
        for (int screenful = 0; screenful < 4; ++screenful) {
            ASSERT_FALSE(h.wait_for_key_read_or_exit()) << screenful;
            h.press({" "});
        }
        EXPECT_EQ(h.wait_for_exit(), ExitStatus::code(0));
        const std::string written = h.written();
        EXPECT_TRUE(shown_once(lines_written(written), 1, all_lines));
        const size_t message = written.find(keep_lost);
        EXPECT_NE(message, std::string::npos);
        EXPECT_EQ(written.find(keep_lost, message + 1), std::string::npos) << "told once";
        EXPECT_EQ(h.modes(), h.initial_modes());
    }
}

// The search on a kept input reads nothing it could not read again: a match
// in the kept text is shown under its two lines of context, one past it is
// not found there, and the input stays where the search began, nothing used
// up. Once the input is read past the kept text the search goes on as on
// any input that cannot go back: the found line alone.
TEST(KeptInput, SearchStaysInTheKeptText) {
    for (DiskKind kind : disk_kinds) {
        SCOPED_TRACE(kind_name(kind));
        Harness h;
        SmallDisk disk(h, kind);
        if (!disk.usable()) continue;
        h.start(disk.launch({}).with_stdin(num_txt()));
        h.press({keys::end});
        h.wait_for_key_read();
        const int last = line_number(h.row(22));
        ASSERT_GT(last, 100000) << h.screen_text();
        h.press({keys::home});
        h.wait_for_key_read();
        EXPECT_EQ(h.row(0), "L0000001") << "the kept text reads again from its start";

        // Not in the kept text: the message, and the next screenful goes on
        // from where the search began.
        h.press({"/", "L0400000" + keys::enter});
        h.wait_for_key_read();
        EXPECT_EQ(h.standout_text(23), "Pattern not found in the kept input");
        h.mark();
        h.press({" "});
        h.wait_for_key_read();
        EXPECT_TRUE(shown_once(lines_written(h.written_since_mark()), 24, 46));

        // Found in the kept text, just before its end: under its two lines
        // of context.
        char target[16];
        std::snprintf(target, sizeof target, "L%07d", last - 5);
        h.mark();
        h.press({"/", target + keys::enter});
        h.wait_for_key_read();
        EXPECT_TRUE(shown_once(lines_written(h.written_since_mark()), last - 7, last + 15));
        EXPECT_EQ(line_number(h.row(23)), last + 15);

        // Read past the kept text: found, and shown alone.
        h.mark();
        h.press({"/", "L0400000" + keys::enter});
        h.wait_for_key_read();
        const std::string found = h.written_since_mark();
        EXPECT_NE(found.find("\n...skipping\n"), std::string::npos) << escape_bytes(found);
        EXPECT_TRUE(shown_once(lines_written(found), 400000, 400023));
        h.press({"q"});
        EXPECT_EQ(h.wait_for_exit(), ExitStatus::code(0));
        EXPECT_EQ(h.modes(), h.initial_modes());
    }
}

// A file-size limit on a copy to a file: the write that passes it fails as on
// a full disk, with everything before it in the copy.
TEST(KeptInput, FileSizeLimitOnTheCopyIsAWriteError) {
    if (::access(prlimit_program, X_OK) != 0) GTEST_SKIP() << "no prlimit";
    Harness h;
    h.write_file("num.txt", num_txt());
    h.start(Launch{"--fsize=1000000", leaf_binary, "num.txt"}
                .with_program(prlimit_program)
                .with_stdout_file("out"));
    EXPECT_EQ(h.wait_for_exit(), ExitStatus::code(1));
    EXPECT_EQ(h.written(), "leaf: write error: File too large\n");
    const std::string out = h.read_file("out");
    EXPECT_EQ(out.size(), 1000000u);
    EXPECT_TRUE(out == num_txt().substr(0, out.size()));
}

}  // namespace
}  // namespace leaf::e2e
