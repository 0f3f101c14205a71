/*
 * Runs one program on a pseudo-terminal so that a test can type at it, look at the screen it draws
 * and wait for what it does next. start() forks a supervisor that leads the terminal's session and
 * runs the program beneath it; pump() then moves bytes between the input pipe, the terminal master
 * and a libvterm emulator, and collects the exit status. The waits judge the program by its state
 * in /proc, not by pauses, and look again until the goal holds or the timeout passes. fail()
 * gathers the screen and the process state, kills the session and throws HarnessError. start() has
 * to come before sending, resizing or waiting.
 */
#include "harness.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>
#include <vterm.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>

extern char** environ;

namespace leaf::e2e {

namespace {

using Clock = std::chrono::steady_clock;

// What the program's side reports through the exec pipe when it cannot get
// as far as running the program: the step that failed and its errno.
enum class StartStep : int32_t { chdir, stdin_file, stdout_file, exec, stderr_file, setsid };

// Travels through the exec pipe as raw bytes. Both ends are copies of the same process, so the
// layout agrees, and a write this small reaches the pipe in one piece.
struct StartFailure {
    StartStep step;
    int32_t error;
};

const char* step_name(StartStep step) {
    switch (step) {
    case StartStep::chdir: return "cannot enter the working directory";
    case StartStep::stdin_file: return "cannot open the standard input file";
    case StartStep::stdout_file: return "cannot open the standard output file";
    case StartStep::exec: return "cannot execute";
    case StartStep::stderr_file: return "cannot open the standard error file";
    case StartStep::setsid: return "cannot leave the terminal's session";
    }
    return "cannot start";
}

std::string errno_text(int error) { return std::strerror(error); }

// Reads errno itself, so it has to be called straight after the failing call, with nothing between
// them that could change errno.
[[noreturn]] void throw_errno(const std::string& what) {
    throw HarnessError("harness: " + what + ": " + errno_text(errno));
}

// Setting the descriptor to -1 makes a second call do nothing, which the destructor relies on
// after kill_everything() has closed the status pipe.
void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

void set_cloexec(int fd) { ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC); }
// O_NONBLOCK belongs to the open file, not to the descriptor, so it also holds for duplicates of
// it in a forked child.
void set_nonblocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Files in /proc do not tell their size beforehand, so the text is read up to end of file. A
// process that has gone gives an empty string, which the parsers below turn into "no answer".
std::string read_proc(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    if (!in) return {};
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The fields of /proc/PID/stat that the waits need. The command name sits in
// parentheses and may hold blanks and parentheses itself, so the fields are
// counted from the last ")".
struct ProcStat {
    char state = '?';
    pid_t ppid = 0;
    pid_t pgrp = 0;
    pid_t session = 0;
};

// For "7 (a) b) S 1 7 7" the last ")" is the one after "b", and the fields read are S, 1, 7 and 7.
// Gives nothing when the process has ended or the line does not parse.
std::optional<ProcStat> proc_stat(pid_t pid) {
    std::string text = read_proc("/proc/" + std::to_string(pid) + "/stat");
    std::size_t close = text.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    ProcStat stat;
    std::istringstream fields(text.substr(close + 1));
    if (!(fields >> stat.state >> stat.ppid >> stat.pgrp >> stat.session)) return std::nullopt;
    return stat;
}

// /proc/PID/syscall names the system call a sleeping task is in, then its
// arguments in hex ("0 0x0 0x7ffc... 0x1 ..." for read(0, buf, 1) on x86-64);
// for a task that is running it says "running".
struct Syscall {
    // No system call has this number, so an unfilled value matches none of the comparisons made by
    // the callers.
    long number = -1;
    unsigned long first_argument = 0;
    unsigned long third_argument = 0;
};

// The number is decimal and the arguments are hexadecimal, hence the change of base between the
// two. For "running" the first extraction fails and the result is empty.
std::optional<Syscall> sleeping_syscall(pid_t pid) {
    std::string text = read_proc("/proc/" + std::to_string(pid) + "/syscall");
    Syscall call;
    std::istringstream fields(text);
    if (!(fields >> call.number >> std::hex >> call.first_argument)) return std::nullopt;
    // The second argument is read just to step over it to the third.
    unsigned long second = 0;
    if (fields >> second >> call.third_argument) return call;
    call.third_argument = 0;
    return call;
}

std::string fd_target(pid_t pid, unsigned long fd) {
    std::string link = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
    char target[4096];
    // readlink() adds no terminating zero, so the string is built from the length returned. A
    // closed descriptor or a process that has ended gives an empty string.
    ssize_t length = ::readlink(link.c_str(), target, sizeof target);
    return length > 0 ? std::string(target, static_cast<std::size_t>(length)) : std::string();
}

// A process asleep in read(2): the descriptor, and what it is open on (a
// path, or "pipe:[INODE]" and the like).
struct SleepingRead {
    unsigned long fd = 0;
    std::string target;
};

std::optional<SleepingRead> sleeping_read(pid_t pid) {
    // A stopped task still shows the read it was stopped in.
    auto stat = proc_stat(pid);
    if (!stat || stat->state != 'S') return std::nullopt;
    auto call = sleeping_syscall(pid);
    // The process may move on between the reads of /proc, so an answer is a snapshot; wait()
    // therefore asks more than once.
    if (!call || call->number != SYS_read) return std::nullopt;
    return SleepingRead{call->first_argument, fd_target(pid, call->first_argument)};
}

// A snapshot: processes may come and go while /proc is being listed. One that ends between
// readdir() and proc_stat() is left out.
std::vector<pid_t> session_members(pid_t session) {
    std::vector<pid_t> members;
    DIR* proc = ::opendir("/proc");
    if (!proc) return members;
    while (dirent* entry = ::readdir(proc)) {
        char* end = nullptr;
        long pid = std::strtol(entry->d_name, &end, 10);
        // Names such as "self" convert to 0 and names with trailing letters leave end short of the
        // terminator; both are not processes.
        if (pid <= 0 || *end != '\0') continue;
        auto stat = proc_stat(static_cast<pid_t>(pid));
        if (stat && stat->session == session) members.push_back(static_cast<pid_t>(pid));
    }
    ::closedir(proc);
    return members;
}

// Lists the descriptors of the calling process. It allocates and reads a directory, so start()
// calls it before fork and not in the child.
std::vector<int> open_fds() {
    std::vector<int> fds;
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir) return fds;
    int own = ::dirfd(dir);
    while (dirent* entry = ::readdir(dir)) {
        char* end = nullptr;
        long fd = std::strtol(entry->d_name, &end, 10);
        // The descriptor of the listing itself is left out because it is closed on return. Unlike
        // in session_members(), 0 is a valid number here, so "no digits" is told by end not having
        // moved.
        if (*end != '\0' || end == entry->d_name || fd == own) continue;
        fds.push_back(static_cast<int>(fd));
    }
    ::closedir(dir);
    return fds;
}

// Gives fail() the kernel's view of the process: what it is doing, the system call it sleeps in
// and where in the kernel it waits.
std::string describe_process(pid_t pid) {
    auto stat = proc_stat(pid);
    if (!stat) return "gone";
    std::string call = read_proc("/proc/" + std::to_string(pid) + "/syscall");
    while (!call.empty() && call.back() == '\n') call.pop_back();
    std::string wchan = read_proc("/proc/" + std::to_string(pid) + "/wchan");
    return std::string("state ") + stat->state + ", syscall \"" + call + "\", wchan \"" + wchan +
           "\"";
}


// The lead byte carries the length and the top bits, each further byte six bits more. For U+00E9,
// 0xe9 >> 6 is 3 and 0xe9 & 0x3f is 0x29, which gives the bytes c3 a9.
void append_utf8(std::string& out, uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xc0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3f));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xe0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (code & 0x3f));
    } else {
        out += static_cast<char>(0xf0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3f));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (code & 0x3f));
    }
}

std::string cell_text(const VTermScreenCell& cell) {
    // A cell that was never written counts as a blank, so that later text in the row keeps its
    // column.
    if (cell.chars[0] == 0) return " ";
    if (cell.chars[0] == static_cast<uint32_t>(-1)) return "";  // the right half of a wide character
    std::string text;
    // The first entry is the character, the ones after it are combining marks. The list ends at a
    // zero or, when full, at the array's end.
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i)
        append_utf8(text, cell.chars[i]);
    return text;
}

// Text of a row of cells; a wide character's second cell adds nothing.
std::string cells_text(const VTermScreenCell* cells, int count) {
    // Trailing blanks are dropped at the end, whether the program wrote them or not. A blank row
    // thus becomes an empty string, which used_rows() counts on.
    std::string text;
    // The step is at least 1, since a cell of width 0 would keep the loop in place for good.
    for (int col = 0; col < count; col += std::max(1, static_cast<int>(cells[col].width)))
        text += cell_text(cells[col]);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// The bytes of text up to the start of a UTF-8 character that has not all
// its bytes yet (at most three are held back).
std::size_t whole_utf8_prefix(const std::string& text) {
    const std::size_t n = text.size();
    for (std::size_t back = 1; back <= 3 && back <= n; ++back) {
        const auto c = static_cast<unsigned char>(text[n - back]);
        if ((c & 0xc0) == 0x80) continue;  // a continuation byte: look further back
        // The lead byte tells how many bytes the character needs. For "a" followed by e2 82, the
        // byte e2 is found at back 2 and needs 3, so the result is 1 and both bytes wait for the
        // rest.
        const std::size_t length = c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : c >= 0xc0 ? 2 : 1;
        return length > back && c >= 0xc0 && c <= 0xf4 ? n - back : n;
    }
    // Reached for an empty text, or when the bytes looked at are all continuation bytes. Three of
    // them at the end either complete a four-byte character or are malformed, so there is nothing
    // to wait for.
    return n;
}

// The user pointer of these callbacks is the events_ member that the constructor registers.
// Returning 1 tells libvterm that the event was handled.
int on_bell(void* user) {
    ++static_cast<ScreenEvents*>(user)->bells;
    return 1;
}

// Called for a row that leaves the top of the screen. The cells are turned into text at once, and
// rows are appended, so the oldest comes first.
int on_scroll_out(int cols, const VTermScreenCell* cells, void* user) {
    static_cast<ScreenEvents*>(user)->scrollback.push_back(cells_text(cells, cols));
    return 1;
}

int on_property(VTermProp property, VTermValue* value, void* user) {
    if (property == VTERM_PROP_TITLE) {
        auto* events = static_cast<ScreenEvents*>(user);
        // Each report counts, even when the title stays the same.
        ++events->title_changes;
        events->title = value->string ? value->string : "";
    }
    return 1;
}

// The screen is read cell by cell on demand, so damage and cursor events are not needed. Without
// sb_popline, rows that went to the scrollback do not come back when the screen grows.
const VTermScreenCallbacks screen_callbacks = {
    .damage = nullptr,
    .moverect = nullptr,
    .movecursor = nullptr,
    .settermprop = on_property,
    .bell = on_bell,
    .resize = nullptr,
    .sb_pushline = on_scroll_out,
    .sb_popline = nullptr,
};

// Makes everything under the directory removable again (a test may have
// taken permissions away), then removes it.
void remove_tree(const std::filesystem::path& root) {
    namespace fs = std::filesystem;
    // Errors are collected and dropped: this runs from the destructor, which must not throw.
    std::error_code ignored;
    std::vector<fs::path> pending{root};
    while (!pending.empty()) {
        fs::path dir = pending.back();
        pending.pop_back();
        // Permissions are restored on a directory before it is listed, and so before its children
        // are reached; one without read or search permission could not be walked.
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ignored);
        for (fs::directory_iterator it(dir, ignored), end; !ignored && it != end;
             it.increment(ignored)) {
            // is_directory() follows symbolic links. Without the second test, a link to a
            // directory elsewhere would have that directory's permissions changed too.
            if (it->is_directory(ignored) && !it->is_symlink(ignored))
                pending.push_back(it->path());
        }
        ignored.clear();
    }
    fs::remove_all(root, ignored);
}

// Only async-signal-safe calls from here on: this runs in the forked copy of
// the test process, before exec.
[[noreturn]] void report_start_failure(int exec_pipe, StartStep step) {
    // errno is copied before write() can change it, so the failing call has to come directly
    // before this one.
    StartFailure failure{step, errno};
    ssize_t ignored = ::write(exec_pipe, &failure, sizeof failure);
    (void)ignored;
    ::_exit(127);
}

}  // namespace

// Makes terminal output readable on one line, so that an escape sequence shows up in a message
// instead of acting on the tester's terminal.
std::string escape_bytes(std::string_view bytes) {
    std::string out;
    // The bytes are taken as unsigned; a negative char would be widened and print as more than two
    // hex digits.
    for (unsigned char c : bytes) {
        switch (c) {
        case '\r': out += "\\r"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case 0x1b: out += "\\e"; break;
        // Doubling the backslash keeps the text unambiguous: a backslash and an "n" in the output
        // give \\n, a newline gives \n.
        case '\\': out += "\\\\"; break;
        default:
            if (c >= 0x20 && c < 0x7f) {
                out += static_cast<char>(c);
            } else {
                char hex[8];
                std::snprintf(hex, sizeof hex, "\\x%02x", c);
                out += hex;
            }
        }
    }
    return out;
}

// Keeps the low five bits, as a terminal does for the Ctrl key: 'c' (0x63) and 'C' (0x43) both
// give 0x03, and '[' (0x5b) gives 0x1b. '?' gives 0x1f here, not DEL.
std::string ctrl(char letter) {
    return std::string(1, static_cast<char>((letter & 0x1f)));
}

// The supervisor calls waitpid() without asking for stops, so a status is either a death by signal
// or a normal exit.
ExitStatus ExitStatus::from_wait_status(int wait_status) {
    if (WIFSIGNALED(wait_status)) return killed_by(WTERMSIG(wait_status));
    return code(WEXITSTATUS(wait_status));
}

std::ostream& operator<<(std::ostream& out, const ExitStatus& status) {
    if (status.signaled)
        return out << "killed by signal " << status.value << " (" << ::strsignal(status.value)
                   << ")";
    return out << "exit status " << status.value;
}

// Compares member by member, because a memcmp() of the whole structure would also compare padding.
bool operator==(const Modes& a, const Modes& b) {
    return a.raw.c_iflag == b.raw.c_iflag && a.raw.c_oflag == b.raw.c_oflag &&
           a.raw.c_cflag == b.raw.c_cflag && a.raw.c_lflag == b.raw.c_lflag &&
           std::memcmp(a.raw.c_cc, b.raw.c_cc, sizeof a.raw.c_cc) == 0 &&
           ::cfgetispeed(&a.raw) == ::cfgetispeed(&b.raw) &&
           ::cfgetospeed(&a.raw) == ::cfgetospeed(&b.raw);
}

std::ostream& operator<<(std::ostream& out, const Modes& modes) {
    struct Flag {
        const char* name;
        tcflag_t termios::*field;
        tcflag_t bit;
    };
    // Each row pairs a name with the termios member that holds its bit, so a further flag needs
    // just a row here. Equality looks at more than is printed: two values may print alike and
    // still differ.
    static const Flag flags[] = {
        {"icanon", &termios::c_lflag, ICANON}, {"echo", &termios::c_lflag, ECHO},
        {"isig", &termios::c_lflag, ISIG},     {"iexten", &termios::c_lflag, IEXTEN},
        {"icrnl", &termios::c_iflag, ICRNL},   {"ixon", &termios::c_iflag, IXON},
        {"opost", &termios::c_oflag, OPOST},   {"onlcr", &termios::c_oflag, ONLCR},
    };
    for (const Flag& flag : flags)
        out << ((modes.raw.*flag.field & flag.bit) ? "" : "-") << flag.name << ' ';
    return out << "min " << static_cast<int>(modes.raw.c_cc[VMIN]) << " time "
               << static_cast<int>(modes.raw.c_cc[VTIME]);
}

// Only what departs from plain text is named, so a cell with no attributes and default colours
// prints as "{}".
std::ostream& operator<<(std::ostream& out, const CellLook& look) {
    return out << "{" << (look.bold ? "bold " : "") << (look.underline ? "underline " : "")
               << (look.reverse ? "reverse " : "") << (look.default_colours ? "" : "coloured ")
               << "}";
}

std::ostream& operator<<(std::ostream& out, const Position& position) {
    return out << "(row " << position.row << ", col " << position.col << ")";
}

// Undoes what the terminal does to a newline on output (ONLCR). Only a "\r" directly before "\n"
// goes: "a\r\r\nb" becomes "a\r\nb", and a lone "\r" stays.
std::string as_written(std::string_view raw) {
    std::string out;
    out.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') continue;
        out += raw[i];
    }
    return out;
}

Harness::Harness(int rows, int columns) : rows_(rows), columns_(columns) {
    const char* tmp = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset. mkdtemp() replaces the X's in place, so afterwards the
    // pattern holds the name of the new directory.
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/leaf-e2e-XXXXXX";
    if (!::mkdtemp(pattern.data())) throw_errno("mkdtemp " + pattern);
    // The real path, so that it compares equal to what the program sees as
    // its working directory.
    std::error_code error;
    dir_ = std::filesystem::canonical(pattern, error).string();
    if (error) dir_ = pattern;

    // The emulator starts at the size that start() gives the terminal; resize() keeps the two in
    // step.
    vt_ = vterm_new(rows_, columns_);
    vterm_set_utf8(vt_, 1);
    VTermScreen* screen = vterm_obtain_screen(vt_);
    // libvterm keeps the address of events_, so the object has to stay where it is for as long as
    // vt_ lives.
    vterm_screen_set_callbacks(screen, &screen_callbacks, &events_);
    vterm_screen_reset(screen, 1);
}

Harness::~Harness() {
    // Comes first: processes still running could write into the directory while it is being
    // removed, or hold the terminal open.
    kill_everything();
    close_fd(status_pipe_);
    close_fd(stdin_pipe_);
    close_fd(master_);
    close_fd(slave_);
    if (vt_) vterm_free(vt_);
    remove_tree(dir_);
}

// An absolute name is returned as it is, any other is placed under the test's directory.
std::string Harness::path(std::string_view name) const {
    if (!name.empty() && name.front() == '/') return std::string(name);
    return dir_ + "/" + std::string(name);
}

void Harness::write_file(std::string_view name, std::string_view content, mode_t mode) {
    std::string file = path(name);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    // Closing before the test flushes the buffer, so a full disk shows up in the stream's state
    // and not silently later.
    out.close();
    if (!out) throw HarnessError("harness: cannot write " + file);
    // The mode is set separately because the umask applies when the stream creates the file, and
    // because a file that already exists keeps its old mode.
    if (::chmod(file.c_str(), mode) != 0) throw_errno("chmod " + file);
}

// An empty file gives an empty string; a file that cannot be opened throws.
std::string Harness::read_file(std::string_view name) const {
    std::string file = path(name);
    std::ifstream in(file, std::ios::binary);
    if (!in) throw HarnessError("harness: cannot read " + file);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void Harness::make_dir(std::string_view name, mode_t mode) {
    std::string dir = path(name);
    // Makes one level only, so the parent has to exist. The umask cuts the mode given to mkdir(),
    // hence the chmod() after it.
    if (::mkdir(dir.c_str(), mode) != 0) throw_errno("mkdir " + dir);
    ::chmod(dir.c_str(), mode);
}

void Harness::start(const Launch& launch, std::source_location where) {
    // session_ keeps its value after the program has ended, so one Harness runs one program.
    if (session_ >= 0) fail("start() called twice", where);

    // A program that has closed its piped input must not kill the test
    // with SIGPIPE when the harness writes more; the program itself gets
    // every signal back at its default.
    ::signal(SIGPIPE, SIG_IGN);

    // The size is set when the terminal is made, so the program finds it right the first time it
    // asks.
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows_);
    size.ws_col = static_cast<unsigned short>(columns_);
    if (::openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) throw_errno("openpty");
    // The program is to have the terminal just through the descriptors that login_tty() sets up.
    // The harness itself keeps the slave open for its queries; while it does, the master does not
    // report a hangup when the program ends.
    set_cloexec(master_);
    set_cloexec(slave_);
    // drain_output() reads until there is nothing left and would otherwise block on its last read.
    set_nonblocking(master_);
    char name[128];
    if (::ptsname_r(master_, name, sizeof name) != 0) throw_errno("ptsname");
    // reading_tty() compares this name with what a sleeping process has open.
    slave_name_ = name;
    // Taken before the program runs, so that a test can compare the modes it leaves behind with
    // these.
    if (::tcgetattr(slave_, &initial_modes_.raw) != 0) throw_errno("tcgetattr");

    // Everything the child needs is prepared before fork.
    std::vector<std::string> argv_text{launch.program};
    argv_text.insert(argv_text.end(), launch.args.begin(), launch.args.end());
    std::vector<char*> argv;
    // The pointers lead into the strings of argv_text, which must not change from here on.
    // execve() searches no PATH, and a relative program name is looked up after the change to
    // dir_.
    for (std::string& arg : argv_text) argv.push_back(arg.data());
    argv.push_back(nullptr);

    std::map<std::string, std::string> env_map;
    for (char** entry = environ; *entry; ++entry) {
        std::string_view text(*entry);
        std::size_t equals = text.find('=');
        // Split at the first "=", so "A=b=c" gives the key A and the value "b=c". An entry without
        // one is skipped.
        if (equals == std::string_view::npos) continue;
        env_map[std::string(text.substr(0, equals))] = std::string(text.substr(equals + 1));
    }
    // Dropped, like LEAF below, so that the settings of whoever runs the tests do not reach the
    // program. launch.env is applied afterwards and can still set them.
    env_map.erase("COMSPEC");
    env_map.erase("LIBPATH");
    env_map.erase("LEAF");  // the user's default options
    env_map["TERM"] = "xterm";
    // An entry without a value takes the variable away; one with an empty value sets it to the
    // empty string.
    for (const auto& [key, value] : launch.env) {
        if (value)
            env_map[key] = *value;
        else
            env_map.erase(key);
    }
    std::vector<std::string> env_text;
    for (const auto& [key, value] : env_map) env_text.push_back(key + "=" + value);
    std::vector<char*> envp;
    for (std::string& entry : env_text) envp.push_back(entry.data());
    envp.push_back(nullptr);

    // An empty path means that the descriptor is left on the terminal. The paths are built here
    // because the child should not allocate after fork.
    std::string stdin_path = launch.stdin_file.empty() ? "" : path(launch.stdin_file);
    std::string stdout_path = launch.stdout_file.empty() ? "" : path(launch.stdout_file);
    std::string stderr_path = launch.stderr_file.empty() ? "" : path(launch.stderr_file);
    const bool stderr_closed = launch.stderr_closed;
    const bool controlling_terminal = launch.controlling_terminal;

    // The -1 marks a pipe that was not asked for; the tests for ">= 0" below depend on it.
    int status_pipe[2], exec_pipe[2], stdin_pipe[2] = {-1, -1};
    if (::pipe2(status_pipe, O_CLOEXEC) != 0) throw_errno("pipe");
    if (::pipe2(exec_pipe, O_CLOEXEC) != 0) throw_errno("pipe");
    if (launch.stdin_bytes && ::pipe2(stdin_pipe, O_CLOEXEC) != 0) throw_errno("pipe");
    std::vector<int> keep{status_pipe[1], exec_pipe[1], stdin_pipe[0], slave_};
    std::vector<int> inherited;
    // The supervisor never calls exec, so close-on-exec does not help it: it has to close these by
    // hand. Among them is the write end of the program's input pipe, and while the supervisor held
    // that, the program would never see end of file.
    for (int fd : open_fds())
        if (fd > 2 && std::find(keep.begin(), keep.end(), fd) == keep.end())
            inherited.push_back(fd);

    // The supervisor leads a new session on the terminal and runs the program
    // in a process group of its own, in the foreground, as a login shell
    // would. Were the program the session leader itself, its process group
    // would be orphaned and the kernel would discard SIGTSTP.
    supervisor_ = ::fork();
    if (supervisor_ < 0) throw_errno("fork");
    // login_tty() makes the supervisor a session leader, so its pid is also the id of the session.
    session_ = supervisor_;
    if (supervisor_ == 0) {
        // If this fails, the status pipe closes without a pid and start() reports that the
        // supervisor could not start the program.
        if (::login_tty(slave_) != 0) ::_exit(126);
        for (int fd : inherited) ::close(fd);
        ::signal(SIGCHLD, SIG_DFL);
        // The supervisor has to outlive the keys and hangups that the tests produce, or there
        // would be nobody to report the exit status. The program inherits these settings until it
        // resets them before exec.
        for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU}) ::signal(sig, SIG_IGN);
        pid_t program = ::fork();
        if (program == 0) {
            ::close(status_pipe[1]);
            // In both cases the program's pid becomes the id of its process group, which the kill
            // of -pid_ in kill_everything() relies on. With setsid() it also loses the terminal as
            // its controlling one.
            if (controlling_terminal) {
                ::setpgid(0, 0);
                ::tcsetpgrp(0, ::getpid());  // SIGTTOU is ignored for this call
            } else if (::setsid() < 0) {
                report_start_failure(exec_pipe[1], StartStep::setsid);
            }
            if (::chdir(dir_.c_str()) != 0) report_start_failure(exec_pipe[1], StartStep::chdir);
            if (stdin_pipe[0] >= 0) {
                ::dup2(stdin_pipe[0], 0);
                ::close(stdin_pipe[0]);
                // The flag is set on the read end alone; the harness's write end is a separate
                // open file with its own.
                if (launch.stdin_nonblocking) set_nonblocking(0);
            } else if (!stdin_path.empty()) {
                int fd = ::open(stdin_path.c_str(), O_RDONLY);
                if (fd < 0) report_start_failure(exec_pipe[1], StartStep::stdin_file);
                ::dup2(fd, 0);
                ::close(fd);
            }
            if (!stdout_path.empty()) {
                int fd = ::open(stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                if (fd < 0) report_start_failure(exec_pipe[1], StartStep::stdout_file);
                ::dup2(fd, 1);
                ::close(fd);
            }
            if (!stderr_path.empty()) {
                int fd = ::open(stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                if (fd < 0) report_start_failure(exec_pipe[1], StartStep::stderr_file);
                ::dup2(fd, 2);
                ::close(fd);
            } else if (stderr_closed) {
                ::close(2);
            }
            // No core files from the SIGQUIT tests.
            rlimit no_core{0, 0};
            ::setrlimit(RLIMIT_CORE, &no_core);
            // A signal that is ignored stays ignored across exec, so SIGPIPE and the supervisor's
            // list would reach the program that way. The calls for SIGKILL and SIGSTOP fail
            // without effect.
            for (int sig = 1; sig < NSIG; ++sig) ::signal(sig, SIG_DFL);
            // The signal mask survives exec as well, so it is emptied too.
            sigset_t none;
            ::sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            ::execve(argv[0], argv.data(), envp.data());
            // Reached only when execve() has returned, that is, failed. On success the exec pipe
            // closes by itself without a byte.
            report_start_failure(exec_pipe[1], StartStep::exec);
        }
        // The supervisor must not keep these ends. With the read end open, the harness would get
        // no EPIPE once the program closes its input; with the exec pipe open, start() would see
        // no end of file after a successful exec.
        if (stdin_pipe[0] >= 0) ::close(stdin_pipe[0]);
        ::close(exec_pipe[1]);
        // The status pipe carries two numbers of four bytes: the program's pid, or -1 when the
        // fork failed, and later its wait status.
        int32_t reported = program;
        if (::write(status_pipe[1], &reported, sizeof reported) != sizeof reported || program < 0)
            ::_exit(1);
        int wait_status = 0;
        // Without WUNTRACED the call does not return when the program merely stops, so a stopped
        // program does not look like an ended one.
        while (::waitpid(program, &wait_status, 0) < 0 && errno == EINTR) {
        }
        int32_t status = wait_status;
        ssize_t ignored = ::write(status_pipe[1], &status, sizeof status);
        (void)ignored;
        ::_exit(0);
    }

    ::close(status_pipe[1]);
    ::close(exec_pipe[1]);
    // The parent drops the child's ends for the same reason: a write end kept here would hide end
    // of file on the status and exec pipes.
    if (stdin_pipe[0] >= 0) ::close(stdin_pipe[0]);
    status_pipe_ = status_pipe[0];
    // collect_status() may be called when nothing has arrived and must not block.
    set_nonblocking(status_pipe_);
    stdin_pipe_ = stdin_pipe[1];
    if (stdin_pipe_ >= 0) {
        set_nonblocking(stdin_pipe_);
        // Nothing is written yet; the bytes go out with the first pump(), as far as the pipe has
        // room.
        stdin_pending_ = *launch.stdin_bytes;
        stdin_close_when_fed_ = !launch.stdin_stays_open;
    }

    // Both reads are bounded: the supervisor reports the pid at once, and the
    // exec pipe reaches end of file when the program is executed.
    auto read_exactly = [&](int fd, void* buffer, std::size_t size) -> std::size_t {
        auto deadline = Clock::now() + timeout_;
        std::size_t got = 0;
        while (got < size) {
            pollfd ready{fd, POLLIN, 0};
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) {
                ::close(exec_pipe[0]);
                fail("the program did not start", where);
            }
            // A timeout or an interrupted poll goes back to the deadline check.
            if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
            ssize_t n = ::read(fd, static_cast<char*>(buffer) + got, size - got);
            if (n < 0 && errno == EINTR) continue;
            // End of file gives a short count, and each caller decides what that means.
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        return got;
    };
    int32_t program = -1;
    if (read_exactly(status_pipe_, &program, sizeof program) != sizeof program || program < 0) {
        ::close(exec_pipe[0]);
        fail("the supervisor could not start the program", where);
    }
    pid_ = program;
    StartFailure failure{};
    // No bytes means that the exec succeeded, a whole record that a step before it or the exec
    // itself failed.
    std::size_t reported = read_exactly(exec_pipe[0], &failure, sizeof failure);
    ::close(exec_pipe[0]);
    if (reported == sizeof failure) {
        // Names the path that the failing step was working on; exec and setsid have none of their
        // own and name the program.
        const std::string& subject = failure.step == StartStep::chdir        ? dir_
                                     : failure.step == StartStep::stdin_file  ? stdin_path
                                     : failure.step == StartStep::stdout_file ? stdout_path
                                     : failure.step == StartStep::stderr_file ? stderr_path
                                                                              : launch.program;
        fail(std::string(step_name(failure.step)) + " " + subject + ": " +
                 errno_text(failure.error),
             where);
    }
}

// Tests session_ because supervisor_ falls back to 0 once it has been reaped. It throws directly,
// since there is no program for fail() to describe.
void Harness::require_started(std::source_location where) const {
    if (session_ < 0)
        throw HarnessError(std::string(where.file_name()) + ":" + std::to_string(where.line()) +
                           ": harness: the program has not been started");
}

// Types the bytes without waiting for the program to ask for them; press() does the waiting.
void Harness::send(std::string_view bytes, std::source_location where) {
    require_started(where);
    auto deadline = Clock::now() + timeout_;
    while (!bytes.empty()) {
        ssize_t n = ::write(master_, bytes.data(), bytes.size());
        if (n > 0) {
            // The terminal may take part of the bytes; the rest goes out in the next round.
            bytes.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) throw_errno("write to the terminal");
        // The terminal's input queue is full: let the program run on.
        if (Clock::now() >= deadline) fail("the program does not take the keys typed", where);
        // The program may be blocked writing output and so not reading its keys. Draining the
        // master lets it get on.
        pump();
        pollfd ready{master_, POLLOUT, 0};
        ::poll(&ready, 1, 10);
    }
}

// Waits before each step, so a step is typed only after the one before it has been read and acted
// on. It does not wait after the last one.
void Harness::press(const std::vector<std::string>& steps, std::source_location where) {
    for (const std::string& step : steps) {
        wait_for_key_read(where);
        send(step, where);
    }
}

void Harness::resize(int rows, int columns, std::source_location where) {
    require_started(where);
    // Output already written was drawn for the old size, so the emulator gets it before its screen
    // changes.
    pump();
    rows_ = rows;
    columns_ = columns;
    vterm_set_size(vt_, rows_, columns_);
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows_);
    size.ws_col = static_cast<unsigned short>(columns_);
    // The kernel tells the foreground process group of a changed size with SIGWINCH. The emulator
    // was resized first, so the redraw meets a screen of the new size.
    if (::ioctl(master_, TIOCSWINSZ, &size) != 0) fail("TIOCSWINSZ: " + errno_text(errno), where);
}

// Goes to the program alone, not to its process group, unlike a signal typed as a key.
void Harness::send_signal(int signal, std::source_location where) {
    require_started(where);
    // Once the supervisor has reaped the program, its pid may belong to another process.
    if (exit_status_) fail("a signal for a program that has ended", where);
    if (::kill(pid_, signal) != 0) fail("kill: " + errno_text(errno), where);
}

void Harness::feed_stdin(std::string_view bytes) {
    if (stdin_pipe_ < 0) throw HarnessError("harness: standard input is not an open pipe");
    // New bytes go behind those still waiting, so the order is kept. What the pipe does not take
    // now goes out with later calls of pump().
    stdin_pending_ += bytes;
    feed_pending_stdin();
}

// Closes the pipe once the bytes still waiting are written, which may be after this returns. With
// no pipe open it does nothing more.
void Harness::close_stdin() {
    stdin_close_when_fed_ = true;
    feed_pending_stdin();
}

void Harness::feed_pending_stdin() {
    while (stdin_pipe_ >= 0 && !stdin_pending_.empty()) {
        ssize_t n = ::write(stdin_pipe_, stdin_pending_.data(), stdin_pending_.size());
        if (n > 0) {
            stdin_pending_.erase(0, static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN) {
            // The pipe is full: the rest stays pending and the pipe stays open.
            return;
        } else {
            // EPIPE: the program closed its input; the rest has no reader.
            stdin_pending_.clear();
            close_fd(stdin_pipe_);
        }
    }
    // The program sees end of file from here on, as the harness holds the last write end.
    if (stdin_pipe_ >= 0 && stdin_pending_.empty() && stdin_close_when_fed_) close_fd(stdin_pipe_);
}

// Reads all the terminal has to give, without blocking. Leaving output there would in time block
// the program in a write.
void Harness::drain_output() {
    if (master_ < 0) return;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(master_, buffer, sizeof buffer);
        if (n > 0) {
            take_output(std::string_view(buffer, static_cast<std::size_t>(n)));
            // This libvterm takes a UTF-8 character cut between two writes for
            // two bad ones: the emulator gets whole characters only, and the
            // start of one that a read cut off waits for the next read.
            utf8_pending_.append(buffer, static_cast<std::size_t>(n));
            const std::size_t whole = whole_utf8_prefix(utf8_pending_);
            vterm_input_write(vt_, utf8_pending_.data(), whole);
            utf8_pending_.erase(0, whole);
            char reply[256];
            // The emulator's answers to queries from the program, such as for the cursor position,
            // are kept in replies_; they are not typed back here.
            for (std::size_t k; (k = vterm_output_read(vt_, reply, sizeof reply)) > 0;)
                replies_.append(reply, k);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // A read or poll of the master first pushes through what the other
        // side wrote and the kernel has not yet handed over; only then is
        // "nothing to read" the truth.
        pollfd ready{master_, POLLIN, 0};
        if (n < 0 && errno == EAGAIN && ::poll(&ready, 1, 0) == 1 && (ready.revents & POLLIN))
            continue;
        return;
    }
}

// Appends to output_ without the bracketed paste switches, whose last letter goes to
// paste_switches_: "h" for on, "l" for off. A switch may be cut between reads. After "\x1b[?20",
// five bytes stand in output_ as unsettled; when "04hX" follows, they are taken back, joined to
// it, "h" is recorded and only "X" is added.
void Harness::take_output(std::string_view bytes) {
    static constexpr std::string_view switches[] = {"\x1b[?2004h", "\x1b[?2004l"};
    // One length serves both switches, as they differ in the last letter alone.
    constexpr std::size_t length = switches[0].size();
    std::string text = output_.substr(output_.size() - unsettled_);
    text.append(bytes);
    output_.resize(output_.size() - unsettled_);
    unsettled_ = 0;
    // Taking back the unsettled bytes shortens output_, and mark_ must not point beyond its end.
    mark_ = std::min(mark_, output_.size());
    std::size_t from = 0;
    while (from < text.size()) {
        const std::size_t escape = text.find('\x1b', from);
        output_.append(text, from, escape == std::string::npos ? std::string::npos : escape - from);
        if (escape == std::string::npos) break;
        const std::string_view rest = std::string_view(text).substr(escape);
        bool taken = false;
        for (const std::string_view& switch_text : switches) {
            if (rest.starts_with(switch_text)) {
                paste_switches_ += switch_text.back();
                from = escape + length;
                taken = true;
                break;
            }
            if (rest.size() < length && switch_text.starts_with(rest)) {
                // Perhaps a switch cut by the read: it stands in the output
                // until the next bytes tell.
                output_.append(rest);
                unsettled_ = rest.size();
                return;
            }
        }
        if (taken) continue;
        // Some other sequence: just the escape byte is copied, and the search goes on behind it,
        // so the rest follows as ordinary text.
        output_ += '\x1b';
        from = escape + 1;
    }
}

// Reads the second number of the status pipe; start() has read the first. It returns without
// effect when the status is known or has not arrived.
void Harness::collect_status() {
    if (exit_status_ || status_pipe_ < 0) return;
    int32_t wait_status = 0;
    ssize_t n = ::read(status_pipe_, &wait_status, sizeof wait_status);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
    // The supervisor writes the status and ends right away, so this
    // waitpid does not block for long.
    ::waitpid(supervisor_, nullptr, 0);
    if (n == sizeof wait_status)
        exit_status_ = ExitStatus::from_wait_status(wait_status);
    else
        exit_status_ = ExitStatus::killed_by(SIGKILL);  // the supervisor itself was killed
    close_fd(status_pipe_);
    supervisor_ = 0;  // reaped; 0 still means "started"
}

// One round of all the traffic, without blocking. Output written between the drain and the status
// report is not lost to a wait, because wait() drains once more before it returns.
void Harness::pump() {
    feed_pending_stdin();
    drain_output();
    if (status_pipe_ >= 0) {
        pollfd ready{status_pipe_, POLLIN, 0};
        if (::poll(&ready, 1, 0) == 1) collect_status();
    }
}

// Asks the slave, where typed bytes queue until they are read. Gives -1 when the count cannot be
// had.
int Harness::typed_unread() const {
    int count = 0;
    if (::ioctl(slave_, FIONREAD, &count) != 0) return -1;
    return count;
}

bool Harness::input_pending() const {
    // Polling the slave also pushes typed bytes still in flight into its
    // input queue, so a key sent just now is never missed.
    pollfd ready{slave_, POLLIN, 0};
    return ::poll(&ready, 1, 0) == 1 && (ready.revents & POLLIN);
}

// Tells whether the process sleeps in a read of this terminal with no input left for it. With
// key_fd_only the read must be on descriptor 0.
bool Harness::reading_tty(pid_t process, bool key_fd_only) {
    // Tested first and again at the end. A process that was just sent a key may still look asleep
    // although it is about to wake, and that is no wait for the next key.
    if (input_pending()) return false;
    auto read = sleeping_read(process);
    if (!read || (key_fd_only && read->fd != 0)) return false;
    if (read->target != slave_name_ && read->target != "/dev/tty") return false;
    // A non-canonical read with VMIN 0 returns by itself after VTIME: it is
    // a timed wait, not a wait for the next key.
    Modes now = modes();
    if (!now.canonical() && now.raw.c_cc[VMIN] == 0) return false;
    return !input_pending();
}

// A negative longer_than_ms accepts any timeout. Otherwise the timeout must be greater; a poll
// without limit has -1 and does not count as longer.
bool Harness::polling(pid_t process, int longer_than_ms) {
    if (input_pending()) return false;
    auto stat = proc_stat(process);
    if (!stat || stat->state != 'S') return false;
    auto call = sleeping_syscall(process);
    if (!call) return false;
#ifdef SYS_poll
    // poll(fds, nfds, timeout): the timeout is the third argument, an int.
    const auto timeout = static_cast<int>(static_cast<unsigned int>(call->third_argument));
    if (call->number == SYS_poll)
        return (longer_than_ms < 0 || timeout > longer_than_ms) && !input_pending();
#endif
    // ppoll's timeout is behind a pointer: it is not told.
    return longer_than_ms < 0 && call->number == SYS_ppoll && !input_pending();
}

// Looks at the state once and does not wait. exit_status_ is as fresh as the last pump(), so the
// callers pump first.
bool Harness::condition_holds(const Goal& goal) {
    switch (goal.wanted) {
    case Wanted::key_read: return !exit_status_ && reading_tty(pid_, true);
    case Wanted::follow:
        // Following means that the input is used up, the text is on the screen and the program
        // sleeps in a poll. The /proc lookups come last and are skipped when an earlier test
        // fails.
        return !exit_status_ && stdin_drained() && shows(goal.text) && polling(pid_, -1);
    case Wanted::key_poll: return !exit_status_ && polling(pid_, -1);
    case Wanted::key_poll_over: return !exit_status_ && polling(pid_, goal.longer_than_ms);
    case Wanted::key_read_or_exit: return exit_status_ || reading_tty(pid_, true);
    case Wanted::tty_read_pid: return !exit_status_ && reading_tty(goal.process, false);
    case Wanted::tty_read_any:
        if (exit_status_) return false;
        for (pid_t member : session_members(session_)) {
            // The program and the supervisor are passed over, so what is found is a process that
            // the program started.
            if (member != pid_ && member != session_ && reading_tty(member, false)) {
                found_reader_ = member;
                return true;
            }
        }
        return false;
    case Wanted::file_read:
    case Wanted::pipe_read: {
        if (exit_status_) return false;
        auto read = sleeping_read(pid_);
        if (!read) return false;
        // /proc gives the resolved path, which is why the constructor makes dir_ canonical.
        return goal.wanted == Wanted::file_read ? read->target == goal.file
                                                : read->target.starts_with("pipe:");
    }
    case Wanted::bytes_read: return !exit_status_ && bytes_read() >= goal.bytes;
    case Wanted::screen_text: return shows(goal.text);
    case Wanted::stopped: {
        if (exit_status_) return false;
        auto stat = proc_stat(pid_);
        // "T" is the state of a process stopped by a signal, such as SIGTSTP.
        return stat && stat->state == 'T';
    }
    case Wanted::exit: return exit_status_.has_value();
    }
    return false;
}

// Completes the sentence "waiting for ..." in the messages of wait().
std::string Harness::describe(const Goal& goal) const {
    switch (goal.wanted) {
    case Wanted::key_read: return "the program to read a key";
    case Wanted::key_read_or_exit: return "the program to read a key or end";
    case Wanted::tty_read_any: return "a process of the session to read the terminal";
    case Wanted::tty_read_pid: return "the process to read the terminal";
    case Wanted::file_read: return "the program to read " + goal.file;
    case Wanted::pipe_read: return "the program to read a pipe";
    case Wanted::bytes_read:
        return "the program to have read " + std::to_string(goal.bytes) + " bytes (" +
               std::to_string(bytes_read()) + " so far)";
    case Wanted::screen_text: return "the screen to show \"" + goal.text + "\"";
    case Wanted::stopped: return "the program to stop";
    case Wanted::exit: return "the program to end";
    case Wanted::key_poll: return "the program to wait for more of a key";
    case Wanted::follow:
        return "the program to follow its input" +
               (goal.text.empty() ? std::string() : ", showing \"" + goal.text + "\"");
    case Wanted::key_poll_over:
        return "the program to wait more than " + std::to_string(goal.longer_than_ms) +
               " ms for more of a key";
    }
    return "the program";
}

// Pumps, tests the goal and sleeps a little, until the goal holds, the program ends or the timeout
// passes. The goal is tested before the deadline, so it gets at least one look.
void Harness::wait(const Goal& goal, std::source_location where) {
    require_started(where);
    auto deadline = Clock::now() + timeout_;
    int interval_ms = 1;
    for (;;) {
        pump();
        // Checked again after the drain: the answer must hold with every
        // byte of output read.
        if (condition_holds(goal)) {
            drain_output();
            if (condition_holds(goal)) return;
        }
        // Comes after the goal test, so text that the program left on the screen is still found
        // after its end. For other goals there is no point in waiting further.
        if (exit_status_ && goal.wanted != Wanted::exit &&
            goal.wanted != Wanted::key_read_or_exit) {
            std::ostringstream message;
            message << "the program ended (" << *exit_status_ << ") while waiting for "
                    << describe(goal);
            fail(message.str(), where);
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            fail("timed out after " + std::to_string(timeout_.count()) + " ms waiting for " +
                     describe(goal),
                 where);
        // Output, the status report and room in the input pipe wake the loop
        // at once; the process states in /proc are looked at again after a
        // short, growing interval.
        pollfd ready[3];
        nfds_t count = 0;
        ready[count++] = {master_, POLLIN, 0};
        if (status_pipe_ >= 0) ready[count++] = {status_pipe_, POLLIN, 0};
        // Polled only while bytes are waiting: a pipe with room is ready at all times and would
        // keep the loop spinning.
        if (stdin_pipe_ >= 0 && !stdin_pending_.empty()) ready[count++] = {stdin_pipe_, POLLOUT, 0};
        int wait_ms = std::min<int>(interval_ms, static_cast<int>(left.count()));
        int activity = ::poll(ready, count, wait_ms);
        // With nothing happening the pauses run 1, 2, 4, 8 and then 16 ms; activity brings them
        // back to 1.
        interval_ms = activity > 0 ? 1 : std::min(interval_ms * 2, 16);
    }
}

void Harness::wait_for_key_read(std::source_location where) {
    wait({.wanted = Wanted::key_read}, where);
}

void Harness::wait_for_key_poll(std::source_location where) {
    wait({.wanted = Wanted::key_poll}, where);
}

void Harness::wait_for_follow(std::string_view shown, std::source_location where) {
    wait({.wanted = Wanted::follow, .text = std::string(shown)}, where);
}

// True when the program has taken all that was fed: nothing waits in the harness and nothing is
// left in the pipe, whose fill FIONREAD tells at the write end too. A closed pipe cannot be asked
// and counts as drained.
bool Harness::stdin_drained() const {
    if (!stdin_pending_.empty()) return false;
    if (stdin_pipe_ < 0) return true;
    int held = 0;
    return ::ioctl(stdin_pipe_, FIONREAD, &held) == 0 && held == 0;
}

// The text has to fit in one row. Rows come without their trailing blanks, so a text ending in a
// blank matches only when something follows it on the row.
bool Harness::shows(std::string_view text) const {
    if (text.empty()) return true;
    for (const std::string& line : screen())
        if (line.find(text) != std::string::npos) return true;
    return false;
}

void Harness::wait_for_key_poll_over(int longer_than_ms, std::source_location where) {
#ifndef SYS_poll
    fail("the timeout of a poll cannot be told on this system", where);
#endif
    wait({.wanted = Wanted::key_poll_over, .longer_than_ms = longer_than_ms}, where);
}

// Gives nothing when the program is reading a key, and its status when it has ended.
std::optional<ExitStatus> Harness::wait_for_key_read_or_exit(std::source_location where) {
    wait({.wanted = Wanted::key_read_or_exit}, where);
    return exit_status_;
}

pid_t Harness::wait_for_tty_read(std::source_location where) {
    wait({.wanted = Wanted::tty_read_any}, where);
    // Set by condition_holds() when it found the process, in the last look before wait() returned.
    return found_reader_;
}

void Harness::wait_for_tty_read(pid_t process, std::source_location where) {
    wait({.wanted = Wanted::tty_read_pid, .process = process}, where);
}

// Compared with the resolved path in /proc, so a name that is a symbolic link does not match.
void Harness::wait_for_file_read(std::string_view name, std::source_location where) {
    wait({.wanted = Wanted::file_read, .file = path(name)}, where);
}

void Harness::wait_for_pipe_read(std::source_location where) {
    wait({.wanted = Wanted::pipe_read}, where);
}

void Harness::wait_for_bytes_read(std::int64_t total, std::source_location where) {
    wait({.wanted = Wanted::bytes_read, .bytes = total}, where);
}

void Harness::wait_for_stopped(std::source_location where) {
    wait({.wanted = Wanted::stopped}, where);
}

void Harness::wait_for_text(std::string_view text, std::source_location where) {
    wait({.wanted = Wanted::screen_text, .text = std::string(text)}, where);
}

// Does not use wait() or pump(): draining the terminal would make room and free the very write it
// waits for.
void Harness::wait_for_blocked_write(std::source_location where) {
    require_started(where);
    auto deadline = Clock::now() + timeout_;
    for (;;) {
        auto stat = proc_stat(pid_);
        auto call = sleeping_syscall(pid_);
        // Asleep in write(2) on descriptor 1, the program's standard output.
        if (stat && stat->state == 'S' && call && call->number == SYS_write &&
            call->first_argument == 1)
            return;
        if (status_pipe_ >= 0) {
            pollfd ready{status_pipe_, POLLIN, 0};
            if (::poll(&ready, 1, 0) == 1) collect_status();
        }
        if (exit_status_) fail("the program ended while waiting for a blocked write", where);
        if (Clock::now() >= deadline)
            fail("timed out after " + std::to_string(timeout_.count()) +
                     " ms waiting for a write blocked on the terminal",
                 where);
        // Only the status pipe can wake this loop: the process state is
        // looked at again after a millisecond.
        pollfd ready{status_pipe_, POLLIN, 0};
        ::poll(&ready, status_pipe_ >= 0 ? 1 : 0, 1);
    }
}

ExitStatus Harness::wait_for_exit(std::source_location where) {
    wait({.wanted = Wanted::exit}, where);
    // The goal holds only once the status is there, so it can be taken without a test.
    return *exit_status_;
}

// "rchar" counts what the process got from its read calls on all descriptors together, so keys,
// files and pipes add up. Gives 0 when the count cannot be read.
std::int64_t Harness::bytes_read() const {
    if (pid_ <= 0) return 0;
    std::istringstream io(read_proc("/proc/" + std::to_string(pid_) + "/io"));
    std::string key;
    std::int64_t value = 0;
    while (io >> key >> value)
        if (key == "rchar:") return value;
    return 0;
}

Modes Harness::modes() const {
    // On Linux tcgetattr on the master reports the slave's settings.
    Modes now;
    if (master_ < 0 || ::tcgetattr(master_, &now.raw) != 0)
        throw HarnessError("harness: cannot read the terminal modes");
    return now;
}

// May be called more than once: fail() calls it, and the destructor does so again.
void Harness::kill_everything() {
    if (session_ <= 0) return;
    // The program, and whatever it started that is still about (a command
    // left running in the background, say), all belong to the session.
    if (!exit_status_) ::kill(-pid_, SIGKILL);
    // The supervisor is left for the step below, where it is killed and reaped. If it was reaped
    // before, its pid may have passed to another process.
    for (pid_t member : session_members(session_))
        if (member != session_) ::kill(member, SIGKILL);
    if (supervisor_ > 0) {
        ::kill(supervisor_, SIGKILL);
        ::waitpid(supervisor_, nullptr, 0);
        supervisor_ = 0;
    }
    close_fd(status_pipe_);
    // Records an end, so that later waits fail at once and send_signal() refuses.
    if (!exit_status_) exit_status_ = ExitStatus::killed_by(SIGKILL);
}

// Does not return, and callers count on that. The message is put together first, since the process
// state can only be read while the program is alive. The screen shown is that of the last drain.
void Harness::fail(const std::string& what, std::source_location where) {
    std::ostringstream message;
    message << where.file_name() << ":" << where.line() << ": " << what << "\n";
    if (pid_ > 0 && !exit_status_)
        message << "program " << pid_ << ": " << describe_process(pid_) << "\n";
    message << "screen (cursor " << cursor() << "):\n" << screen_text();
    std::size_t tail = std::min<std::size_t>(output_.size(), 400);
    std::string_view last = std::string_view(output_).substr(output_.size() - tail);
    message << "last output: \"" << escape_bytes(last) << "\"";
    kill_everything();
    throw HarnessError(message.str());
}

// Rows and columns count from 0. The right half of a wide character gives an empty string, a cell
// never written a blank.
std::string Harness::cell(int row, int col) const {
    if (row < 0 || row >= rows_ || col < 0 || col >= columns_)
        throw HarnessError("harness: no cell at row " + std::to_string(row) + ", col " +
                           std::to_string(col));
    VTermScreenCell cell{};
    vterm_screen_get_cell(vterm_obtain_screen(vt_), VTermPos{row, col}, &cell);
    return cell_text(cell);
}

bool Harness::standout(int row, int col) const { return look(row, col).reverse; }

CellLook Harness::look(int row, int col) const {
    if (row < 0 || row >= rows_ || col < 0 || col >= columns_)
        throw HarnessError("harness: no cell at row " + std::to_string(row) + ", col " +
                           std::to_string(col));
    VTermScreenCell cell{};
    vterm_screen_get_cell(vterm_obtain_screen(vt_), VTermPos{row, col}, &cell);
    CellLook look;
    look.bold = cell.attrs.bold != 0;
    look.underline = cell.attrs.underline != 0;
    look.reverse = cell.attrs.reverse != 0;
    // Both the foreground and the background have to be the default; one colour set is enough to
    // make it false.
    look.default_colours = VTERM_COLOR_IS_DEFAULT_FG(&cell.fg) && VTERM_COLOR_IS_DEFAULT_BG(&cell.bg);
    return look;
}

// Gives the text of one row without trailing blanks, so its length says nothing about the screen's
// width.
std::string Harness::row(int row) const {
    if (row < 0 || row >= rows_)
        throw HarnessError("harness: no row " + std::to_string(row));
    std::vector<VTermScreenCell> cells(static_cast<std::size_t>(columns_));
    for (int col = 0; col < columns_; ++col) {
        cells[static_cast<std::size_t>(col)] = VTermScreenCell{};
        vterm_screen_get_cell(vterm_obtain_screen(vt_), VTermPos{row, col},
                              &cells[static_cast<std::size_t>(col)]);
    }
    return cells_text(cells.data(), columns_);
}

// Gives one string for each row, blank ones too, so the index is the row number.
std::vector<std::string> Harness::screen() const {
    std::vector<std::string> rows;
    for (int r = 0; r < rows_; ++r) rows.push_back(row(r));
    return rows;
}

// Drops the blank rows at the bottom only; those between lines of text stay, and the indexes still
// match.
std::vector<std::string> Harness::used_rows() const {
    std::vector<std::string> rows = screen();
    while (!rows.empty() && rows.back().empty()) rows.pop_back();
    return rows;
}

std::string Harness::screen_text() const {
    std::string text;
    for (const std::string& line : used_rows()) text += line + "\n";
    return text;
}

// Joins the cells in reverse video from left to right. Two separate runs come out with nothing
// between them.
std::string Harness::standout_text(int row) const {
    std::string text;
    for (int col = 0; col < columns_; ++col)
        if (standout(row, col)) text += cell(row, col);
    return text;
}

// The position the emulator has reached with the output drained so far, counted from 0.
Position Harness::cursor() const {
    VTermPos pos{};
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return {pos.row, pos.col};
}

}  // namespace leaf::e2e
