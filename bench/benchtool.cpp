// The benchmark's helper, driven by bench.py:
//
//   benchtool version
//       the version of the text generator (data made by another version is
//       generated again)
//   benchtool generate PATH SIZE MINLEN MAXLEN
//       writes exactly SIZE bytes of text to PATH: lines of MINLEN to MAXLEN
//       characters of words and numbers, the same bytes on every machine, the
//       word "needle" on the last line only; prints the number of lines
//   benchtool run REPORT_FD COMMAND ARG...
//       runs the command with this process's descriptors
//   benchtool screen REPORT_FD ROWS COLUMNS COMMAND ARG...
//       runs the command on a new pseudo-terminal of that size as its
//       controlling terminal, until the standout sequence ESC "[7m" arrives;
//       then types "q" until the command ends
//   benchtool session REPORT_FD ROWS COLUMNS INPUT EXPECT KEY... -- COMMAND ARG...
//       as screen, with the file INPUT piped into the command's standard
//       input; after the first standout sequence each KEY is typed in turn
//       and the next standout sequence awaited, and EXPECT must arrive after
//       the last key (before a standout sequence, or before the end)
//   benchtool idle REPORT_FD ROWS COLUMNS SECONDS INPUT EXPECT KEY -- COMMAND ARG...
//       as screen, with the file INPUT piped into the command's standard
//       input through a pipe that then stays open ("-": no piped input);
//       after the first standout sequence KEY is typed, EXPECT awaited, and
//       the command left alone for SECONDS
//
// Either ends a command that runs for more than five minutes.
//
// run, screen, session and idle write "NANOSECONDS MAXRSS_KIB STATUS\n" to
// REPORT_FD: the time from before the fork to the end of the command (screen:
// to the standout sequence; session: to the last one; idle: the processor
// time, user and system, that the command took while left alone), its peak
// resident set size, and its exit status (128 + the signal for a killed
// command, -1 when a prompt or the expected text never came).
//
// The child is started with fork, not vfork or posix_spawn: a child that shares
// its parent's memory until exec reports the parent's peak as its own. This
// process stays small for the same reason, since the forked copy's resident
// pages count too.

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
#include <string_view>

namespace {

// Raised whenever the generator's output changes, so that cached data files
// made by an older version are not taken for the new ones.
constexpr int generator_version = 1;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "benchtool: %s: %s\n", what, std::strerror(errno));
    std::exit(2);
}

[[noreturn]] void usage() {
    std::fputs("usage: benchtool version | generate PATH SIZE MINLEN MAXLEN |"
               " run FD COMMAND... | screen FD ROWS COLUMNS COMMAND... |"
               " session FD ROWS COLUMNS INPUT EXPECT KEY... -- COMMAND... |"
               " idle FD ROWS COLUMNS SECONDS INPUT EXPECT KEY -- COMMAND...\n",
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

void report(int fd, int64_t ns, const rusage& usage, int status) {
    char line[96];
    int n = std::snprintf(line, sizeof line, "%lld %ld %d\n", static_cast<long long>(ns),
                          usage.ru_maxrss, status);
    if (write(fd, line, static_cast<size_t>(n)) != n) fail("report");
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

// Words of a server log. None of them contains "eedle", so that "needle",
// "[n]eedle" and ".*needle" match the last line only.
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
constexpr char needle_words[] = "found the needle at last ";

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

// One token and a space after it: mostly words, some numbers, a few
// clock times and key=value pairs.
char* put_token(char* p, Random& random) {
    uint32_t kind = random.below(20);
    if (kind < 12) {
        std::string_view w = words[random.below(word_count)];
        std::memcpy(p, w.data(), w.size());
        p += w.size();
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
        std::string_view w = words[random.below(word_count)];
        std::memcpy(p, w.data(), w.size());
        p += w.size();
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
    // what is left; see below.
    if (min_length < 8 || max_length > 200 || min_length > max_length ||
        (max_length + 2) / 2 - 1 < min_length || size < 2 * (max_length + 1)) {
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
        p = put_line(p, length, random);
        left -= length + 1;
        ++lines;
        if (p - block >= block_size) flush();
    }
    int64_t first = left / 2;
    int64_t last = left - first;
    p = put_line(p, first - 1, random);
    // The needle's line is at least min_length (8 or more) long.
    std::string_view needle(needle_words);
    if (last - 1 < static_cast<int64_t>(needle.size())) needle = "needle ";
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
    report(fd, now_ns() - start, usage, exit_code(status));
    return 0;
}

// Reads what the command writes to the terminal until `pattern` has arrived
// (true) or the command has closed it, or nothing came for the timeout. When
// `also` is given, *seen_also tells whether it arrived before the pattern.
bool read_until(int master, std::string_view pattern, int timeout_ms,
                std::string_view also = {}, bool* seen_also = nullptr) {
    constexpr size_t tail_size = 32;
    char tail[tail_size] = {};
    size_t kept = 0;
    char buffer[4096];
    for (;;) {
        pollfd p{master, POLLIN, 0};
        int ready = poll(&p, 1, timeout_ms);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        ssize_t n = read(master, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;  // EIO: the last holder of the terminal is gone
        // A text may straddle two reads: look at the end of the previous
        // read and this one together.
        char joined[tail_size + sizeof buffer];
        std::memcpy(joined, tail, kept);
        std::memcpy(joined + kept, buffer, static_cast<size_t>(n));
        std::string_view seen(joined, kept + static_cast<size_t>(n));
        size_t at = seen.find(pattern);
        if (seen_also && !also.empty() && seen.substr(0, at).find(also) != std::string_view::npos)
            *seen_also = true;
        if (at != std::string_view::npos) return true;
        const size_t longest = pattern.size() > also.size() ? pattern.size() : also.size();
        kept = seen.size() < longest ? seen.size() : longest - 1;
        std::memcpy(tail, seen.data() + seen.size() - kept, kept);
    }
}

constexpr int prompt_timeout_ms = 30000;
constexpr std::string_view standout = "\x1b[7m";

// Starts the command on a new pseudo-terminal of the size, as its controlling
// terminal; its standard input is input, or the terminal when input is -1.
pid_t start_on_pty(int rows, int columns, int input, char** argv, int& master) {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) fail("posix_openpt");
    const char* slave_name = ptsname(master);
    if (!slave_name) fail("ptsname");
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    if (ioctl(master, TIOCSWINSZ, &size) != 0) fail("TIOCSWINSZ");

    pid_t pid = fork();
    if (pid < 0) fail("fork");
    if (pid == 0) {
        // A new session whose controlling terminal is the pty, so that the
        // command's /dev/tty is this terminal too.
        setsid();
        int slave = open(slave_name, O_RDWR);
        if (slave < 0) _exit(126);
        ioctl(slave, TIOCSCTTY, 0);
        dup2(input >= 0 ? input : slave, 0);
        dup2(slave, 1);
        dup2(slave, 2);
        if (slave > 2) close(slave);
        if (input > 2) close(input);
        close(master);
        exec_command(argv);
    }
    return pid;
}

// Types "q" until the command has ended (the key may arrive before the
// command has set its key modes), and gives its status and usage.
int quit_and_wait(int master, pid_t pid, rusage& usage) {
    constexpr int quit_interval_ms = 100;
    int status = 0;
    for (int tries = 0;; ++tries) {
        pid_t done = wait4(pid, &status, WNOHANG, &usage);
        if (done == pid) break;
        if (done < 0 && errno != EINTR) fail("wait4");
        if (tries == prompt_timeout_ms / quit_interval_ms) kill(pid, SIGKILL);
        if (write(master, "q", 1) != 1 && errno != EIO) fail("write to pty");
        read_until(master, "\x01", quit_interval_ms);  // drains, paces the retries
    }
    return status;
}

int screen(int fd, int rows, int columns, char** argv) {
    int64_t start = now_ns();
    int master = -1;
    pid_t pid = start_on_pty(rows, columns, -1, argv, master);
    bool prompted = read_until(master, standout, prompt_timeout_ms);
    int64_t elapsed = now_ns() - start;
    rusage usage{};
    int status = quit_and_wait(master, pid, usage);
    close(master);
    report(fd, elapsed, usage, prompted ? exit_code(status) : -1);
    return 0;
}

// A child that copies the file into the pipe's write end and ends, or with
// stays_open, then waits with the pipe open until it is killed.
pid_t start_feeder(const char* path, int pipe_write, bool stays_open = false) {
    pid_t pid = fork();
    if (pid < 0) fail("fork");
    if (pid != 0) return pid;
    int in = open(path, O_RDONLY);
    if (in < 0) _exit(126);
    static char block[1 << 16];
    for (;;) {
        ssize_t n = read(in, block, sizeof block);
        if (n == 0 && stays_open) {
            for (;;) pause();
        }
        if (n <= 0) _exit(n == 0 ? 0 : 1);
        for (ssize_t done = 0; done < n;) {
            ssize_t w = write(pipe_write, block + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) _exit(0);  // the reader has gone
            done += w;
        }
    }
}

int session(int fd, int rows, int columns, const char* input, std::string_view expect,
            char** keys, char** argv) {
    int64_t start = now_ns();
    int ends[2];
    if (pipe(ends) != 0) fail("pipe");
    pid_t feeder = start_feeder(input, ends[1]);
    close(ends[1]);
    int master = -1;
    pid_t pid = start_on_pty(rows, columns, ends[0], argv, master);
    close(ends[0]);
    bool ok = read_until(master, standout, prompt_timeout_ms);
    for (char** key = keys; ok && *key; ++key) {
        if (write(master, *key, std::strlen(*key)) < 0) fail("write to pty");
        bool expected = false;
        const bool prompted = read_until(master, standout, prompt_timeout_ms, expect, &expected);
        // After the last key the command may end instead of prompting (a
        // search that finds the last lines shows them and leaves).
        ok = key[1] ? prompted : expected;
    }
    int64_t elapsed = now_ns() - start;
    rusage usage{};
    int status = quit_and_wait(master, pid, usage);
    close(master);
    kill(feeder, SIGKILL);
    while (waitpid(feeder, nullptr, 0) < 0 && errno == EINTR) {
    }
    report(fd, elapsed, usage, ok ? exit_code(status) : -1);
    return 0;
}

// The processor time, user and system, the process has taken so far, in
// nanoseconds: to the nanosecond from /proc/PID/schedstat where the kernel
// keeps it, else in clock ticks from /proc/PID/stat; -1 when neither tells.
int64_t cpu_ns(pid_t pid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/schedstat", static_cast<int>(pid));
    if (FILE* file = std::fopen(path, "r")) {
        unsigned long long on_cpu = 0;
        const bool read = std::fscanf(file, "%llu", &on_cpu) == 1;
        std::fclose(file);
        if (read) return static_cast<int64_t>(on_cpu);
    }
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    FILE* file = std::fopen(path, "r");
    if (!file) return -1;
    char text[1024];
    const size_t n = std::fread(text, 1, sizeof text - 1, file);
    std::fclose(file);
    text[n] = '\0';
    // The fields after the command name, which is in parentheses: state is
    // field 3, utime field 14 and stime field 15.
    const char* p = std::strrchr(text, ')');
    if (!p) return -1;
    unsigned long long utime = 0, stime = 0;
    if (std::sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &utime,
                    &stime) != 2)
        return -1;
    return static_cast<int64_t>((utime + stime) * 1000000000ull /
                                static_cast<unsigned long long>(sysconf(_SC_CLK_TCK)));
}

int idle(int fd, int rows, int columns, long long seconds, const char* input,
         std::string_view expect, const char* key, char** argv) {
    int ends[2] = {-1, -1};
    pid_t feeder = -1;
    if (std::strcmp(input, "-") != 0) {
        if (pipe(ends) != 0) fail("pipe");
        feeder = start_feeder(input, ends[1], true);
        close(ends[1]);
    }
    int master = -1;
    pid_t pid = start_on_pty(rows, columns, ends[0], argv, master);
    if (ends[0] >= 0) close(ends[0]);
    bool ok = read_until(master, standout, prompt_timeout_ms);
    if (ok && write(master, key, std::strlen(key)) < 0) fail("write to pty");
    ok = ok && read_until(master, expect, prompt_timeout_ms);
    int64_t used = -1;
    if (ok) {
        const int64_t before = cpu_ns(pid);
        // Whatever the command writes meanwhile is read, so that it never
        // waits for the terminal.
        const int64_t until = now_ns() + static_cast<int64_t>(seconds) * 1000000000;
        while (now_ns() < until)
            read_until(master, "\x01", static_cast<int>((until - now_ns()) / 1000000) + 1);
        const int64_t after = cpu_ns(pid);
        ok = before >= 0 && after >= 0;
        used = after - before;
    }
    rusage usage{};
    int status = quit_and_wait(master, pid, usage);
    close(master);
    if (feeder > 0) {
        kill(feeder, SIGKILL);
        while (waitpid(feeder, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    report(fd, used, usage, ok ? exit_code(status) : -1);
    return 0;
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
    if (mode == "screen" && argc >= 6)
        return screen(report_fd(argv[2]), static_cast<int>(number_argument(argv[3])),
                      static_cast<int>(number_argument(argv[4])), argv + 5);
    if (mode == "session" && argc >= 9) {
        int separator = 7;
        while (separator < argc && std::strcmp(argv[separator], "--") != 0) ++separator;
        if (separator + 1 >= argc) usage();
        argv[separator] = nullptr;  // ends the keys
        return session(report_fd(argv[2]), static_cast<int>(number_argument(argv[3])),
                       static_cast<int>(number_argument(argv[4])), argv[5], argv[6], argv + 7,
                       argv + separator + 1);
    }
    if (mode == "idle" && argc >= 11 && std::strcmp(argv[9], "--") == 0)
        return idle(report_fd(argv[2]), static_cast<int>(number_argument(argv[3])),
                    static_cast<int>(number_argument(argv[4])), number_argument(argv[5]), argv[6],
                    argv[7], argv[8], argv + 10);
    usage();
}
