// Nothing read is lost, end to end: the copy of a piped input or a FIFO that
// stops when its disk fills (a tmpfs of 1 MiB where the test may mount one,
// else a file-size limit), End and the search on what is kept, reads that
// fail, inputs named again, and an empty standard input. Each case checks
// that every line is shown once, the message and the status, and that leaf
// still answers keys.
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

// --- Reads that fail ----------------------------------------------------------

// read(2) on the file fails with EIO after 100 KB, through the test library.
Launch failing_after(Launch launch, const std::string& path, int bytes) {
    std::string asan = "verify_asan_link_order=0";
    if (const char* options = std::getenv("ASAN_OPTIONS")) asan = std::string(options) + ":" + asan;
    return launch.with_env("LD_PRELOAD", LEAF_READ_FAILS_LIBRARY)
        .with_env("LEAF_TEST_FAILING_PATH", path)
        .with_env("LEAF_TEST_FAILING_AFTER", std::to_string(bytes))
        .with_env("ASAN_OPTIONS", asan);
}

constexpr int fails_after = 102400;

// A copy to a file holds everything read before the error; the error is
// told with the input's name and makes the status 1.
TEST(KeptInput, ReadErrorInACopyIsReported) {
    enum class From { named_file, standard_input, fifo };
    struct Case {
        const char* what;
        From from;
        std::string name;  // in the message
    };
    const Case cases[] = {
        {"a named file", From::named_file, "num.txt"},
        {"standard input", From::standard_input, "standard input"},
        {"a FIFO", From::fifo, "fifo"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Harness h;
        h.write_file("num.txt", num_txt());
        std::optional<FifoWriter> writer;
        Launch launch{c.name};
        std::string failing = h.path("num.txt");
        if (c.from == From::standard_input) launch = Launch{}.with_stdin_file("num.txt");
        if (c.from == From::fifo) {
            ASSERT_EQ(::mkfifo(h.path("fifo").c_str(), 0600), 0);
            failing = h.path("fifo");
        }
        h.start(failing_after(launch, failing, fails_after).with_stdout_file("out"));
        if (c.from == From::fifo) writer.emplace(h.path("fifo"), num_txt());
        EXPECT_EQ(h.wait_for_exit(), ExitStatus::code(1));
        EXPECT_EQ(h.written(), "leaf: " + c.name + ": Input/output error\n");
        const std::string out = h.read_file("out");
        EXPECT_TRUE(out == num_txt().substr(0, fails_after)) << out.size() << " bytes";
    }
}

TEST(KeptInput, UnreadableDeviceIsAnError) {
    Harness h;
    h.start(Launch{"/proc/self/mem"}.with_stdout_file("out"));
    EXPECT_EQ(h.wait_for_exit(), ExitStatus::code(1));
    EXPECT_EQ(h.written(), "leaf: /proc/self/mem: Input/output error\n");
    EXPECT_EQ(h.read_file("out"), "");
}

// Paged, the error ends the input after what was read, and is told there;
// with End standing at the end, on the way out.
TEST(KeptInput, ReadErrorWhilePagingIsReported) {
    const std::string message = "leaf: num.txt: Input/output error\n";
    const int whole = fails_after / 9;  // the lines read whole before the error
    {
        SCOPED_TRACE("paged to the error");
        Harness h;
        h.write_file("num.txt", num_txt());
        h.start(failing_after(Launch{"num.txt"}, h.path("num.txt"), fails_after));
        h.press({"100000z"});
        EXPECT_EQ(h.wait_for_exit(), ExitStatus::code(1));
        const std::string written = h.written();
        EXPECT_TRUE(shown_once(lines_written(written), 1, whole));
        const std::string tail = num_lines(whole, whole) + "L001137\n" + message;
        EXPECT_EQ(written.substr(written.size() - tail.size()), tail) << escape_bytes(written.substr(written.size() - 60));
        EXPECT_EQ(h.modes(), h.initial_modes());
    }
    {
        SCOPED_TRACE("End, then q");
        Harness h;
        h.write_file("num.txt", num_txt());
        h.start(failing_after(Launch{"num.txt"}, h.path("num.txt"), fails_after));
        h.press({keys::end});
        h.wait_for_key_read();
        EXPECT_EQ(h.row(21), num_lines(whole, whole).substr(0, 8));
        EXPECT_EQ(h.row(22), "L001137");
        h.press({"="});
        h.wait_for_key_read();
        EXPECT_EQ(h.row(23), std::to_string(whole)) << "leaf still answers";
        h.press({"q"});
        EXPECT_EQ(h.wait_for_exit(), ExitStatus::code(1));
        const std::string written = h.written();
        EXPECT_EQ(written.find(message), written.size() - message.size() - 1) << escape_bytes(written.substr(written.size() - 60));
        EXPECT_EQ(h.modes(), h.initial_modes());
    }
}

// --- Inputs named again -------------------------------------------------------

// 2:p from the file after a FIFO or a <(command) pipe shows it again from its
// first line, read from its copy: never opened again (a FIFO's open would wait
// for a writer that has gone).
TEST(KeptInput, InputNamedAgainIsReadFromItsCopy) {
    struct Case {
        const char* what;
        bool process_substitution;
    };
    const Case cases[] = {{"a FIFO", false}, {"a <(command)", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Harness h;
        h.write_file("b.txt", numbered("b", 1, 30));
        std::optional<FifoWriter> writer;
        std::string name = "fifo";
        if (c.process_substitution) {
            // More than a pipe holds, so that the command still writes when
            // leaf goes on to the next file.
            const std::string script = "exec \"$LEAF_BINARY\" <(seq -f 'L%07g' 1 20000) b.txt";
            h.start(Launch{"-c", script}.with_program("/bin/bash").with_env("LEAF_BINARY", leaf_binary));
            h.wait_for_key_read();
            name = h.row(1);
            EXPECT_EQ(name.substr(0, 8), "/dev/fd/") << h.screen_text();
        } else {
            ASSERT_EQ(::mkfifo(h.path("fifo").c_str(), 0600), 0);
            h.start({"fifo", "b.txt"});
            writer.emplace(h.path("fifo"), num_lines(1, 30));
            h.wait_for_key_read();
        }
        EXPECT_EQ(h.row(3), "L0000001");
        h.press({":n", " "});
        h.wait_for_key_read();
        EXPECT_EQ(h.row(23), "b 21");
        h.mark();
        h.press({"2:p"});
        h.wait_for_key_read();
        EXPECT_NE(h.written_since_mark().find("...Skipping back to file " + name), std::string::npos);
        h.mark();
        h.press({" "});
        h.wait_for_key_read();
        EXPECT_TRUE(shown_once(lines_written(h.written_since_mark()), 1, 21));
        EXPECT_EQ(h.row(1), name);
        h.press({"q"});
        EXPECT_EQ(h.wait_for_exit(), ExitStatus::code(0));
        EXPECT_EQ(h.modes(), h.initial_modes());
    }
}

// With no copy of the FIFO (no temporary file can be made), naming it again
// is refused with a message, and leaf goes on with the next file.
TEST(KeptInput, InputNamedAgainWithoutACopyIsRefused) {
    Harness h;
    h.write_file("b.txt", numbered("b", 1, 30));
    ASSERT_EQ(::mkfifo(h.path("fifo").c_str(), 0600), 0);
    h.start(Launch{"fifo", "b.txt"}.with_env("TMPDIR", "/nonexistent/leaf"));
    FifoWriter writer(h.path("fifo"), num_lines(1, 30));
    h.wait_for_key_read();
    EXPECT_EQ(h.standout_text(24), keep_lost);
    h.press({":n", " "});
    h.wait_for_key_read();
    h.mark();
    h.press({"2:p"});
    h.wait_for_key_read();
    const std::string written = h.written_since_mark();
    EXPECT_NE(written.find("leaf: fifo: can't be read again: it was not kept\n"),
              std::string::npos) << escape_bytes(written);
    EXPECT_EQ(h.standout_text(24), "--Leaf--(Next file: b.txt)");
    h.press({" "});
    h.wait_for_key_read();
    EXPECT_EQ(h.row(23), "b 21");
    h.press({"q"});
    EXPECT_EQ(h.wait_for_exit(), ExitStatus::code(1)) << "a named input was not shown";
    EXPECT_EQ(h.modes(), h.initial_modes());
}

// --- An empty standard input ---------------------------------------------------

// Under cron or CI standard input is often /dev/null or an empty pipe: it is
// no input, so the copy holds no banner and the first file takes +linenum.
TEST(KeptInput, EmptyStandardInputIsNoInput) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        bool from_null;  // else an empty pipe
        std::string copy;
    };
    const Case cases[] = {
        {"/dev/null", {"a.txt"}, true, "a1\na2\na3\n"},
        {"an empty pipe", {"a.txt"}, false, "a1\na2\na3\n"},
        {"+linenum goes to the first file", {"+2", "a.txt"}, true, "a2\na3\n"},
        {"two files have banners", {"a.txt", "b.txt"}, true,
         "::::::::::::::\na.txt\n::::::::::::::\na1\na2\na3\n"
         "::::::::::::::\nb.txt\n::::::::::::::\nb1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Harness h;
        h.write_file("a.txt", "a1\na2\na3\n");
        h.write_file("b.txt", "b1\n");
        Launch launch(c.args);
        if (c.from_null)
            launch.with_stdin_file("/dev/null");
        else
            launch.with_stdin("");
        h.start(launch.with_stdout_file("out"));
        EXPECT_EQ(h.wait_for_exit(), ExitStatus::code(0));
        EXPECT_EQ(h.read_file("out"), c.copy);
        EXPECT_EQ(h.written(), "");
    }
}

}  // namespace
}  // namespace leaf::e2e
