// The benchmark's helper, driven by bench.py:
//
//   benchtool version
//       the version of the text generator (data made by another version is
//       generated again)
//   benchtool generate PATH SIZE MINLEN MAXLEN
//       writes exactly SIZE bytes of text to PATH: lines of MINLEN to MAXLEN
//       characters of words and numbers, the same bytes on every machine;
//       prints the number of lines (see "The text generator" for what the
//       first and the last line hold)
//   benchtool run REPORT_FD COMMAND ARG...
//       runs the command with this process's descriptors; writes
//       "NANOSECONDS MAXRSS_KIB STATUS\n" to REPORT_FD
//   benchtool drive REPORT_FD ROWS COLUMNS [OPTION...] STEP... -- COMMAND ARG...
//       runs the command on a new pseudo-terminal of that size as its
//       controlling terminal and takes it through the steps (see "Driving a
//       command in a terminal")
//
// A command that runs for more than five minutes is ended by SIGALRM.
//
// The child is started with fork, not vfork or posix_spawn: a child that shares
// its parent's memory until exec reports the parent's peak as its own. This
// process stays small for the same reason, since the forked copy's resident
// pages count too: the command is started before anything is read.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Raised whenever the generator's output changes, so that cached data files
// made by an older version are not taken for the new ones.
constexpr int generator_version = 2;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "benchtool: %s: %s\n", what, std::strerror(errno));
    std::exit(2);
}

[[noreturn]] void usage() {
    std::fputs("usage: benchtool version | generate PATH SIZE MINLEN MAXLEN |"
               " run FD COMMAND... |"
               " drive FD ROWS COLUMNS [--stdin-fd N] [--transcript PREFIX] STEP... --"
               " COMMAND...\n",
               stderr);
    std::exit(2);
}

long long number_argument(const char* text) {
    char* end = nullptr;
    errno = 0;
    long long n = std::strtoll(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || n < 0) usage();
    return n;
}

int64_t now_ns() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

void write_report(int fd, const char* line, int n) {
    if (n < 0 || write(fd, line, static_cast<size_t>(n)) != n) fail("report");
}

int exit_code(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

// --- The text generator ------------------------------------------------------

// splitmix64: a fixed sequence from a fixed seed, whatever the platform.
struct Random {
    uint64_t state = 0x6c656166u;  // "leaf"
    uint64_t next() {
        uint64_t z = (state += 0x9e3779b97f4a7c15u);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
        return z ^ (z >> 31);
    }
    // Uniform enough in [0, n) for n far below 2^32.
    uint32_t below(uint32_t n) { return static_cast<uint32_t>((next() >> 32) * n >> 32); }
};

// Words of a server log. None of them contains "eedle", "hay" or a digit, so
// that the patterns of the benchmark's searches match the last line only.
constexpr std::string_view words[] = {
    "request", "response", "error",   "warning", "info",    "debug",   "user",
    "session", "timeout",  "connect", "closed",  "server",  "client",  "cache",
    "miss",    "hit",      "queue",   "worker",  "started", "stopped", "retry",
    "failed",  "ok",       "GET",     "POST",    "PUT",     "DELETE",  "status",
    "latency", "bytes",    "sent",    "received", "from",   "to",      "the",
    "a",       "of",       "and",     "in",      "on",      "for",     "with",
    "disk",    "memory",   "thread",  "lock",    "commit",  "rollback", "index",
    "table",   "row",      "key",     "value",   "token",   "expired", "granted",
    "denied",  "login",    "logout",  "upload",  "download", "file",   "path",
    "config",  "reload",   "signal",  "child",   "exit",    "code",    "pid",
};
constexpr uint32_t word_count = sizeof words / sizeof words[0];

// Words that hold "dl", the two rarest bytes of "needle" side by side as they
// stand in it: a search for it meets a candidate in most lines and must look
// at each. One token in twenty is one of these.
constexpr std::string_view decoys[] = {"handle", "bundle", "idle", "middle", "cradle"};
constexpr uint32_t decoy_count = sizeof decoys / sizeof decoys[0];

// The first line starts with the marker and the last with the needle's
// words; they hold the only "haystack", "needle", "404x" and "hay" of the
// text (the searches look for them).
constexpr std::string_view first_words = "haystack ";
constexpr std::string_view needle_words = "found the needle in a bundle of 404x hay ";
constexpr std::string_view short_needle_words = "needle ";

// Appends the decimal digits of n; returns the new end.
char* put_number(char* p, uint64_t n) {
    char digits[20];
    int k = 0;
    do {
        digits[k++] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n != 0);
    while (k > 0) *p++ = digits[--k];
    return p;
}

char* put_word(char* p, std::string_view w) {
    std::memcpy(p, w.data(), w.size());
    return p + w.size();
}

// One token and a space after it: mostly words, some numbers, a few
// clock times and key=value pairs.
char* put_token(char* p, Random& random) {
    uint32_t kind = random.below(20);
    if (kind < 11) {
        p = put_word(p, words[random.below(word_count)]);
    } else if (kind < 12) {
        p = put_word(p, decoys[random.below(decoy_count)]);
    } else if (kind < 17) {
        static constexpr uint64_t limits[] = {10, 100, 1000, 100000, 10000000};
        p = put_number(p, random.next() % limits[random.below(5)]);
    } else if (kind < 19) {
        uint32_t h = random.below(24), m = random.below(60), s = random.below(60);
        *p++ = static_cast<char>('0' + h / 10);
        *p++ = static_cast<char>('0' + h % 10);
        *p++ = ':';
        *p++ = static_cast<char>('0' + m / 10);
        *p++ = static_cast<char>('0' + m % 10);
        *p++ = ':';
        *p++ = static_cast<char>('0' + s / 10);
        *p++ = static_cast<char>('0' + s % 10);
    } else {
        p = put_word(p, words[random.below(word_count)]);
        *p++ = '=';
        p = put_number(p, random.next() % 65536);
    }
    *p++ = ' ';
    return p;
}

// A line of exactly `length` characters and its newline, starting with the
// given text (which must fit); tokens fill the rest, the last one cut short.
char* put_line(char* p, int64_t length, Random& random, std::string_view start = {}) {
    char line[256];
    char* end = line;
    std::memcpy(end, start.data(), start.size());
    end += start.size();
    while (end - line < length) end = put_token(end, random);
    // The longest token is under 40 bytes, so line holds length + 40.
    std::memcpy(p, line, static_cast<size_t>(length));
    p += length;
    *p++ = '\n';
    return p;
}

int generate(const char* path, int64_t size, int64_t min_length, int64_t max_length) {
    // The end needs room for two lines of at least min_length, split from
    // what is left; see below. The first line holds its marker whole.
    if (min_length < static_cast<int64_t>(first_words.size()) || max_length > 200 ||
        min_length > max_length || (max_length + 2) / 2 - 1 < min_length ||
        size < 2 * (max_length + 1)) {
        std::fputs("benchtool: generate: size or line lengths out of range\n", stderr);
        return 2;
    }
    char temporary[4096];
    std::snprintf(temporary, sizeof temporary, "%s.partial", path);
    int fd = open(temporary, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) fail(temporary);

    constexpr int64_t block_size = 1 << 20;
    static char block[block_size + 512];
    char* p = block;
    auto flush = [&] {
        size_t n = static_cast<size_t>(p - block);
        if (n > 0 && write(fd, block, n) != static_cast<ssize_t>(n)) fail(temporary);
        p = block;
    };

    Random random;
    int64_t left = size;
    int64_t lines = 0;
    uint32_t spread = static_cast<uint32_t>(max_length - min_length + 1);
    // Random lines while two of the longest still fit after them: then what
    // is left, more than max_length + 1 and at most 2 * (max_length + 1), is
    // split into two lines of at least (max_length + 1) / 2 bytes each.
    while (left > 2 * (max_length + 1)) {
        int64_t length = min_length + random.below(spread);
        p = put_line(p, length, random, lines == 0 ? first_words : std::string_view{});
        left -= length + 1;
        ++lines;
        if (p - block >= block_size) flush();
    }
    int64_t first = left / 2;
    int64_t last = left - first;
    p = put_line(p, first - 1, random, lines == 0 ? first_words : std::string_view{});
    // The needle's line is at least min_length (9 or more) long.
    std::string_view needle = needle_words;
    if (last - 1 < static_cast<int64_t>(needle.size())) needle = short_needle_words;
    p = put_line(p, last - 1, random, needle);
    lines += 2;
    flush();
    if (close(fd) != 0) fail(temporary);
    if (rename(temporary, path) != 0) fail(path);
    std::printf("%lld\n", static_cast<long long>(lines));
    return 0;
}

// --- Running commands ----------------------------------------------------------

// Marks the report descriptor close-on-exec, so that the command never sees it.
int report_fd(const char* text) {
    int fd = static_cast<int>(number_argument(text));
    if (fcntl(fd, F_SETFD, FD_CLOEXEC) != 0) fail("report descriptor");
    return fd;
}

// A command that runs longer than this is ended by SIGALRM (its status then
// 142), so that a runaway case fails the benchmark instead of stalling it.
constexpr unsigned command_timeout_seconds = 300;

[[noreturn]] void exec_command(char** argv) {
    alarm(command_timeout_seconds);  // survives the exec
    execvp(argv[0], argv);
    std::fprintf(stderr, "benchtool: %s: %s\n", argv[0], std::strerror(errno));
    _exit(127);
}

int run(int fd, char** argv) {
    int64_t start = now_ns();
    pid_t pid = fork();
    if (pid < 0) fail("fork");
    if (pid == 0) exec_command(argv);
    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0) {
        if (errno != EINTR) fail("wait4");
    }
    char line[96];
    write_report(fd, line,
                 std::snprintf(line, sizeof line, "%lld %ld %d\n",
                               static_cast<long long>(now_ns() - start), usage.ru_maxrss,
                               exit_code(status)));
    return 0;
}

// --- Driving a command in a terminal -------------------------------------------
//
// drive starts the command on a pseudo-terminal of ROWS x COLUMNS, as its
// controlling terminal (so its /dev/tty is this terminal too), and takes it
// through the steps, one argument word or more each:
//
//   wait WAIT             waits as WAIT says (after the start: its first screen)
//   key BYTES WAIT        types the bytes, then waits
//   resize ROWS COLS WAIT gives the terminal that size (TIOCSWINSZ, which sends
//                         the command SIGWINCH), then waits
//   pause MS              reads what comes for MS milliseconds
//   cpu MS                the same, and reports the CPU time the command used
//                         meanwhile: utime + stime from /proc/PID/stat
//   lap                   reports the time from the command's start (just
//                         before the fork) until the previous step's wait was
//                         over
//   time STEP             reports how long the step took: from just before the
//                         key's write (or the resize) until its wait was over
//
// Before a key or a resize the command is let settle: the driver waits, up to
// a second, until it is asleep (state S in /proc/PID/stat), as it is while it
// waits for a key.
//
// WAIT is what tells that the screen is complete:
//   prompt          a standout sequence (ESC [7m), then one that ends it
//                   (ESC [0m, ESC [m or ESC [27m): a prompt drawn in standout
//                   is the last thing the pager writes for a key
//   prompt-or-exit  the same, or the command's end (its last screenful shown,
//                   the pager may leave without a prompt)
//   text=BYTES      the bytes (a prompt that is not in standout, such as a
//                   colon and an erase to the end of the line)
//   A|B             whichever of the two comes first, for prompt,
//                   prompt-or-exit, text= and exit (a command with more than
//                   one kind of prompt, or a text or the command's end)
//   quiet=MS        no output for MS milliseconds; the step ends at the last
//                   byte before that gap (for a command whose prompt is not in
//                   standout; the gap must be longer than any pause between
//                   the parts of one screen)
//   exit            the command has closed the terminal (it ended)
//   none            nothing: the key is typed and the next step follows
//
// Options: --stdin-fd N makes the inherited descriptor N the command's
// standard input (else the terminal); --transcript PREFIX writes what the
// command wrote during step I (from 0) to the file PREFIX.I, for checks.
//
// Afterwards "q" is typed until the command ends (SIGKILL after 30 s). The
// report has a line "time NS", "cpu NS" or "lap NS" for each timed, cpu or lap
// step in order, then "end MAXRSS_KIB STATUS FAILED WHY": the command's peak
// resident set size, its exit status (128 + the signal for a killed command),
// the index of the first step that failed, or -1, and why: "timeout" (its
// wait did not come true within two minutes), "ended" (it could no longer:
// the command closed the terminal), "cpu" (the command's CPU time could not
// be read), or "none". No step runs after a failed one.

constexpr int wait_timeout_ms = 120000;
constexpr int quit_timeout_ms = 30000;
constexpr std::string_view standout = "\x1b[7m";
constexpr std::string_view standout_ends[] = {"\x1b[0m", "\x1b[m", "\x1b[27m"};

enum class WaitKind { marks, quiet, exit, none };

struct Wait {
    WaitKind kind = WaitKind::none;
    int quiet_ms = 0;  // quiet
    // marks: a prompt in standout, the command's end, any of the texts.
    bool prompt = false;
    bool or_exit = false;
    std::vector<std::string> texts;
};

enum class StepKind { wait, key, resize, pause, cpu, lap };

struct Step {
    StepKind kind = StepKind::wait;
    bool timed = false;
    std::string bytes;  // key
    int rows = 0, columns = 0;  // resize
    int ms = 0;  // pause, cpu
    Wait wait;
};

Wait parse_wait(std::string_view text) {
    Wait wait;
    if (text == "exit" || text == "none") {
        wait.kind = text == "exit" ? WaitKind::exit : WaitKind::none;
        return wait;
    }
    if (text.starts_with("quiet=")) {
        std::string ms(text.substr(6));
        wait.kind = WaitKind::quiet;
        wait.quiet_ms = static_cast<int>(number_argument(ms.c_str()));
        return wait;
    }
    wait.kind = WaitKind::marks;
    for (;;) {
        const size_t bar = text.find('|');
        std::string_view part = text.substr(0, bar);
        if (part == "prompt") {
            wait.prompt = true;
        } else if (part == "prompt-or-exit") {
            wait.prompt = wait.or_exit = true;
        } else if (part == "exit") {
            wait.or_exit = true;
        } else if (part.starts_with("text=") && part.size() > 5) {
            wait.texts.emplace_back(part.substr(5));
        } else {
            usage();
        }
        if (bar == std::string_view::npos) return wait;
        text.remove_prefix(bar + 1);
    }
}

// Parses the steps from argv[at] up to "--"; at is left on the word after it.
std::vector<Step> parse_steps(int argc, char** argv, int& at) {
    std::vector<Step> steps;
    auto word = [&]() -> std::string_view {
        if (at >= argc) usage();
        return argv[at++];
    };
    auto number_word = [&] {
        if (at >= argc) usage();
        return static_cast<int>(number_argument(argv[at++]));
    };
    for (;;) {
        std::string_view kind = word();
        if (kind == "--") break;
        Step step;
        if (kind == "time") {
            step.timed = true;
            kind = word();
        }
        if (kind == "wait") {
            step.kind = StepKind::wait;
            step.wait = parse_wait(word());
        } else if (kind == "key") {
            step.kind = StepKind::key;
            step.bytes = word();
            step.wait = parse_wait(word());
        } else if (kind == "resize") {
            step.kind = StepKind::resize;
            step.rows = number_word();
            step.columns = number_word();
            step.wait = parse_wait(word());
        } else if ((kind == "pause" || kind == "cpu") && !step.timed) {
            step.kind = kind == "pause" ? StepKind::pause : StepKind::cpu;
            step.ms = number_word();
        } else if (kind == "lap" && !step.timed) {
            step.kind = StepKind::lap;
        } else {
            usage();
        }
        steps.push_back(step);
    }
    if (at >= argc) usage();  // no command
    return steps;
}

void set_size(int fd, int rows, int columns) {
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    if (ioctl(fd, TIOCSWINSZ, &size) != 0) fail("TIOCSWINSZ");
}

// The fields of /proc/PID/stat from the third (the state) on, as text; empty
// when it cannot be read. The command's name before them, in parentheses,
// may hold blanks: the fields are counted from the last ")".
std::string proc_stat_fields(pid_t pid) {
    char name[64];
    std::snprintf(name, sizeof name, "/proc/%d/stat", static_cast<int>(pid));
    int fd = open(name, O_RDONLY);
    if (fd < 0) return {};
    char text[1024];
    ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    if (n <= 0) return {};
    std::string_view all(text, static_cast<size_t>(n));
    const size_t close_at = all.rfind(')');
    if (close_at == std::string_view::npos || close_at + 2 > all.size()) return {};
    return std::string(all.substr(close_at + 2));
}

// The command's state: 'R' running, 'S' asleep until something comes (a key,
// a signal, a timer), 'D' waiting for the disk...; '?' when unknown.
char proc_state(pid_t pid) {
    const std::string fields = proc_stat_fields(pid);
    return fields.empty() ? '?' : fields[0];
}

// The command's CPU time so far (user and system), in nanoseconds; -1 when
// it cannot be read. utime and stime are fields 14 and 15.
int64_t cpu_ns(pid_t pid) {
    const std::string fields = proc_stat_fields(pid);
    const char* p = fields.c_str();
    long long ticks = 0;
    for (int field = 3; field <= 15; ++field) {
        while (*p == ' ') ++p;
        if (*p == '\0') return -1;
        char* end = nullptr;
        const long long value = std::strtoll(p, &end, 10);
        if (field >= 14) {
            if (end == p) return -1;
            ticks += value;
        }
        p = end == p ? p + std::strcspn(p, " ") : end;
    }
    static const long ticks_per_second = sysconf(_SC_CLK_TCK);
    return ticks * (1000000000 / ticks_per_second);
}

// The master side of the command's terminal and what came from it.
class Terminal {
public:
    Terminal(int rows, int columns, int input, char** argv) {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0)
            fail("posix_openpt");
        const char* slave_name = ptsname(master_);
        if (!slave_name) fail("ptsname");
        set_size(master_, rows, columns);
        start_ = now_ns();
        pid_ = fork();
        if (pid_ < 0) fail("fork");
        if (pid_ == 0) {
            // A new session whose controlling terminal is the pty.
            setsid();
            int slave = open(slave_name, O_RDWR);
            if (slave < 0) _exit(126);
            ioctl(slave, TIOCSCTTY, 0);
            dup2(input >= 0 ? input : slave, 0);
            dup2(slave, 1);
            dup2(slave, 2);
            if (slave > 2) close(slave);
            if (input > 2) close(input);
            close(master_);
            exec_command(argv);
        }
        if (input >= 0) close(input);
    }
    ~Terminal() { close(master_); }
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    pid_t pid() const { return pid_; }
    int64_t start() const { return start_; }
    bool closed() const { return closed_; }
    // What came during the current step; last_output() is when its last
    // byte came (0 before any did).
    const std::string& output() const { return output_; }
    int64_t last_output() const { return last_output_ns_; }
    void new_step() {
        output_.clear();
        prompt_from_ = 0;
        text_from_ = 0;
        standout_at_ = std::string::npos;
        last_output_ns_ = 0;
    }

    void type(std::string_view bytes) {
        if (write(master_, bytes.data(), bytes.size()) < 0 && errno != EIO) fail("write to pty");
    }
    void resize(int rows, int columns) { set_size(master_, rows, columns); }

    // Reads what comes within timeout_ms (-1: no limit); false when nothing
    // came or the terminal is closed.
    bool read_some(int timeout_ms) {
        if (closed_) return false;
        pollfd p{master_, POLLIN, 0};
        int ready = poll(&p, 1, timeout_ms);
        if (ready < 0 && errno == EINTR) return true;
        if (ready < 0) fail("poll");
        if (ready == 0) return false;
        char buffer[1 << 16];
        ssize_t n = read(master_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) return true;
        if (n <= 0) {  // EIO: the last holder of the terminal is gone
            closed_ = true;
            return false;
        }
        last_output_ns_ = now_ns();
        output_.append(buffer, static_cast<size_t>(n));
        return true;
    }

    // One of the texts has come during this step.
    bool text_seen(const std::vector<std::string>& texts) {
        size_t longest = 0;
        for (const std::string& text : texts) {
            if (output_.find(text, text_from_) != std::string::npos) return true;
            if (text.size() > longest) longest = text.size();
        }
        text_from_ = output_.size() < longest ? 0 : output_.size() - longest + 1;
        return false;
    }

    // A prompt in standout has been written whole during this step.
    bool prompt_seen() {
        if (standout_at_ == std::string::npos) {
            standout_at_ = output_.find(standout, prompt_from_);
            if (standout_at_ == std::string::npos) {
                prompt_from_ = output_.size() < standout.size()
                                   ? 0
                                   : output_.size() - standout.size() + 1;
                return false;
            }
        }
        for (std::string_view end : standout_ends) {
            if (output_.find(end, standout_at_ + standout.size()) != std::string::npos)
                return true;
        }
        return false;
    }

    // Waits as asked; true when the wait came true. *done is when it did.
    bool wait(const Wait& wait, int64_t& done) {
        const int64_t deadline = now_ns() + int64_t{wait_timeout_ms} * 1000000;
        auto left_ms = [&] {
            int64_t left = (deadline - now_ns()) / 1000000;
            return left < 0 ? 0 : static_cast<int>(left);
        };
        switch (wait.kind) {
        case WaitKind::none:
            done = now_ns();
            return true;
        case WaitKind::marks:
            for (;;) {
                if ((wait.prompt && prompt_seen()) || text_seen(wait.texts)) break;
                if (closed_) {
                    done = now_ns();
                    return wait.or_exit;
                }
                if (!read_some(left_ms()) && !closed_) return false;
            }
            done = last_output_ns_;
            return true;
        case WaitKind::quiet: {
            // A key that brings no output at all ends its gap from here.
            const int64_t from = now_ns();
            for (;;) {
                const int64_t gap_end =
                    (last_output_ns_ ? last_output_ns_ : from) + int64_t{wait.quiet_ms} * 1000000;
                const int64_t now = now_ns();
                if (now >= gap_end || closed_) break;
                if (left_ms() == 0) return false;
                const int64_t ms = (gap_end - now + 999999) / 1000000;
                read_some(static_cast<int>(ms < left_ms() ? ms : left_ms()));
            }
            done = last_output_ns_ ? last_output_ns_ : from;
            return true;
        }
        case WaitKind::exit:
            while (!closed_) {
                if (!read_some(left_ms()) && !closed_) return false;
            }
            done = now_ns();
            return true;
        }
        return false;
    }

    // Reads what comes until the time.
    void drain_until(int64_t until) {
        for (;;) {
            int64_t ms = (until - now_ns()) / 1000000;
            if (ms <= 0) return;
            if (!read_some(static_cast<int>(ms)) && closed_) {
                // Nothing more can come: sleep out the rest.
                timespec rest{ms / 1000, (ms % 1000) * 1000000};
                nanosleep(&rest, nullptr);
                return;
            }
        }
    }

    // Waits (up to a second) until the command is asleep, waiting for its
    // next key: a key or a signal that comes while it is still on its way to
    // the read could wait there unseen until the key after it.
    void settle() {
        constexpr int settle_timeout_ms = 1000;
        const int64_t give_up = now_ns() + int64_t{settle_timeout_ms} * 1000000;
        while (!closed_ && proc_state(pid_) != 'S' && now_ns() < give_up) {
            if (!read_some(0)) {
                timespec pause{0, 100000};
                nanosleep(&pause, nullptr);
            }
        }
    }

    // Types "q" until the command has ended (the key may arrive before the
    // command has set its key modes); its status and usage.
    int quit_and_wait(rusage& usage) {
        constexpr int quit_interval_ms = 100;
        const int64_t kill_at = now_ns() + int64_t{quit_timeout_ms} * 1000000;
        int status = 0;
        for (;;) {
            pid_t done = wait4(pid_, &status, WNOHANG, &usage);
            if (done == pid_) break;
            if (done < 0 && errno != EINTR) fail("wait4");
            if (now_ns() >= kill_at) kill(pid_, SIGKILL);
            if (closed_) {
                // The terminal is closed: the command is on its way out.
                timespec pause{0, 1000000};
                nanosleep(&pause, nullptr);
                continue;
            }
            type("q");
            const int64_t next = now_ns() + int64_t{quit_interval_ms} * 1000000;
            while (!closed_ && now_ns() < next) read_some(quit_interval_ms);
        }
        return status;
    }

private:
    int master_ = -1;
    pid_t pid_ = -1;
    int64_t start_ = 0;
    bool closed_ = false;
    std::string output_;
    size_t prompt_from_ = 0;
    size_t text_from_ = 0;
    size_t standout_at_ = std::string::npos;
    int64_t last_output_ns_ = 0;
};

void save_transcript(const char* prefix, size_t index, const std::string& bytes) {
    if (!prefix) return;
    std::string name = std::string(prefix) + "." + std::to_string(index);
    int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) fail(name.c_str());
    if (write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
        fail(name.c_str());
    if (close(fd) != 0) fail(name.c_str());
}

int drive(int fd, int rows, int columns, int input, const char* transcript,
          const std::vector<Step>& steps, char** argv) {
    Terminal terminal(rows, columns, input, argv);
    std::string report;
    int failed = -1;
    const char* why = "none";
    int64_t last_done = terminal.start();
    char line[96];
    for (size_t i = 0; i < steps.size() && failed < 0; ++i) {
        const Step& step = steps[i];
        terminal.new_step();
        int64_t begin = now_ns();
        int64_t done = begin;
        bool ok = true;
        switch (step.kind) {
        case StepKind::wait:
            ok = terminal.wait(step.wait, done);
            break;
        case StepKind::key:
            terminal.settle();
            begin = now_ns();
            terminal.type(step.bytes);
            ok = terminal.wait(step.wait, done);
            break;
        case StepKind::resize:
            terminal.settle();
            begin = now_ns();
            terminal.resize(step.rows, step.columns);
            ok = terminal.wait(step.wait, done);
            break;
        case StepKind::pause:
            terminal.drain_until(begin + int64_t{step.ms} * 1000000);
            done = now_ns();
            break;
        case StepKind::cpu: {
            const int64_t before = cpu_ns(terminal.pid());
            terminal.drain_until(begin + int64_t{step.ms} * 1000000);
            const int64_t after = cpu_ns(terminal.pid());
            done = now_ns();
            ok = before >= 0 && after >= 0;
            std::snprintf(line, sizeof line, "cpu %lld\n", static_cast<long long>(after - before));
            report += line;
            break;
        }
        case StepKind::lap:
            std::snprintf(line, sizeof line, "lap %lld\n",
                          static_cast<long long>(last_done - terminal.start()));
            report += line;
            break;
        }
        if (step.timed) {
            std::snprintf(line, sizeof line, "time %lld\n", static_cast<long long>(done - begin));
            report += line;
        }
        if (step.kind != StepKind::lap) last_done = done;
        save_transcript(transcript, i, terminal.output());
        if (!ok) {
            failed = static_cast<int>(i);
            why = step.kind == StepKind::cpu ? "cpu" : terminal.closed() ? "ended" : "timeout";
        }
    }
    terminal.new_step();
    rusage usage{};
    int status = terminal.quit_and_wait(usage);
    std::snprintf(line, sizeof line, "end %ld %d %d %s\n", usage.ru_maxrss, exit_code(status),
                  failed, why);
    report += line;
    write_report(fd, report.data(), static_cast<int>(report.size()));
    return 0;
}

int drive_main(int argc, char** argv) {
    // benchtool drive FD ROWS COLUMNS [OPTION...] STEP... -- COMMAND...
    if (argc < 7) usage();
    const int fd = report_fd(argv[2]);
    const int rows = static_cast<int>(number_argument(argv[3]));
    const int columns = static_cast<int>(number_argument(argv[4]));
    int at = 5;
    int input = -1;
    const char* transcript = nullptr;
    for (;;) {
        std::string_view word = at < argc ? argv[at] : "";
        if (word == "--stdin-fd" && at + 1 < argc) {
            input = static_cast<int>(number_argument(argv[at + 1]));
        } else if (word == "--transcript" && at + 1 < argc) {
            transcript = argv[at + 1];
        } else {
            break;
        }
        at += 2;
    }
    std::vector<Step> steps = parse_steps(argc, argv, at);
    return drive(fd, rows, columns, input, transcript, steps, argv + at);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) usage();
    std::string_view mode = argv[1];
    if (mode == "version" && argc == 2) {
        std::printf("%d\n", generator_version);
        return 0;
    }
    if (mode == "generate" && argc == 6)
        return generate(argv[2], number_argument(argv[3]), number_argument(argv[4]),
                        number_argument(argv[5]));
    if (mode == "run" && argc >= 4) return run(report_fd(argv[2]), argv + 3);
    if (mode == "drive") return drive_main(argc, argv);
    usage();
}
