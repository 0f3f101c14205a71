#include "platform/terminal.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <initializer_list>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "platform/system.h"

namespace leaf {

namespace {

ConsoleReader console_reader = nullptr;
ExitHook exit_hook = nullptr;

// The modes fd 0 had before the first key read, and the key modes built
// from them. Both are filled once; the signal handlers only read them.
struct termios original_modes;
struct termios key_modes;
volatile sig_atomic_t modes_saved = 0;
// The terminal is in the key modes now and must be put back on the way out.
volatile sig_atomic_t key_mode_on = 0;
// fd 0 is no terminal: there are no modes to set.
bool no_terminal = false;
// Ctrl-C on the console raises SIGINT here. Not so without a controlling
// terminal: the console's signals would go to another session, or to none.
bool signals_from_console = true;
// The window changed, or the process was continued, since the last time
// console_read_byte said so.
volatile sig_atomic_t window_change_noted = 0;
// console_read_byte waits for a key: the prompt stands.
volatile sig_atomic_t awaiting_key = 0;
// The wait is wait_for_key_or_input's, in which the break key is a key.
volatile sig_atomic_t break_is_key = 0;
// What a signal that ends the process writes first while a key is awaited,
// and the status the break key ends it with.
char exit_text[exit_text_capacity];
volatile sig_atomic_t exit_text_length = 0;
volatile sig_atomic_t break_status = 0;
// The break key was pressed while no key was awaited.
volatile sig_atomic_t break_pending = 0;

// The one place where a disposition is set; also used inside handlers, as
// sigaction is async-signal-safe.
void set_signal(int sig, void (*handler)(int), int flags = SA_RESTART) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = flags;
    sigaction(sig, &action, nullptr);
}

bool is_ignored(int sig) {
    struct sigaction current {};
    return sigaction(sig, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

void unblock(int sig) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

// Holds back the asynchronous signals whose handlers read or change the
// modes, while key_mode_on and the terminal could disagree.
class ModeSignalsBlocked {
public:
    ModeSignalsBlocked() {
        sigset_t set;
        sigemptyset(&set);
        for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGCONT}) sigaddset(&set, sig);
        sigprocmask(SIG_BLOCK, &set, &old_);
    }
    ~ModeSignalsBlocked() { sigprocmask(SIG_SETMASK, &old_, nullptr); }
    ModeSignalsBlocked(const ModeSignalsBlocked&) = delete;
    ModeSignalsBlocked& operator=(const ModeSignalsBlocked&) = delete;

private:
    sigset_t old_;
};

void apply_modes(const struct termios& modes) {
    while (tcsetattr(0, TCSANOW, &modes) != 0 && errno == EINTR) {
    }
}

// While the key modes are on, the terminal marks pasted text (bracketed
// paste: ESC [ 200 ~ before it, ESC [ 201 ~ after it), so that a paste is
// never read as keys. The switch goes to fd 0, the console, which is open
// for writing too. Async-signal-safe.
void mark_pastes(bool on) {
    static constexpr char marks_on[] = "\x1b[?2004h";
    static constexpr char marks_off[] = "\x1b[?2004l";
    static_assert(sizeof marks_on == sizeof marks_off);
    const char* text = on ? marks_on : marks_off;
    size_t left = sizeof marks_on - 1;
    while (left > 0) {
        ssize_t n = ::write(0, text, left);
        if (n > 0) {
            text += n;
            left -= static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            return;  // a console that takes no output gets no switch
        }
    }
}

// The key modes on the terminal, and its paste marks with them.
void set_key_modes() {
    apply_modes(key_modes);
    mark_pastes(true);
}

void build_key_modes() {
    key_modes = original_modes;
    // Non-canonical: each byte is delivered as typed, with no line editing;
    // no echo; IEXTEN off so that Ctrl-V and Ctrl-O reach the pager as keys.
    // ISIG stays on: Ctrl-C is the break key, Ctrl-Z and Ctrl-\ keep working.
    // Without a controlling terminal it goes off: the console's signals
    // would not reach us, and Ctrl-C comes as a byte instead (the break key
    // all the same, see read_key).
    key_modes.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | IEXTEN);
    if (signals_from_console)
        key_modes.c_lflag |= ISIG;
    else
        key_modes.c_lflag &= ~static_cast<tcflag_t>(ISIG);
    // Bytes arrive as typed: no CR/NL translation (read_key turns CR into
    // newline itself) and no stripping of bit 7.
    key_modes.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | ISTRIP);
    // A read returns as soon as one byte is there, with no inter-byte timer;
    // the wait for the rest of an escape sequence is done with poll.
    key_modes.c_cc[VMIN] = 1;
    key_modes.c_cc[VTIME] = 0;
    // Output processing (c_oflag) is left as it was: the terminal keeps
    // turning "\n" into CR LF.
}

// The pager ends: the terminal gets its modes back, and what was typed for
// the pager and not yet read goes, so that no key meant for it reaches the
// shell. Async-signal-safe.
void give_back_terminal() {
    restore_terminal();
    if (modes_saved) tcflush(0, TCIFLUSH);
}

void write_exit_text() {
    if (exit_text_length <= 0) return;
    ssize_t ignored = ::write(1, exit_text, static_cast<size_t>(exit_text_length));
    (void)ignored;
}

void on_exit_signal(int sig) {
    if (awaiting_key) write_exit_text();
    give_back_terminal();
    set_signal(sig, SIG_DFL, 0);
    unblock(sig);
    raise(sig);
    _exit(128 + sig);
}

void on_stop(int) {
    int saved_errno = errno;
    sig_atomic_t was_on = key_mode_on;
    restore_terminal();
    set_signal(SIGTSTP, SIG_DFL, 0);
    unblock(SIGTSTP);
    raise(SIGTSTP);
    // Continued: SIGCONT's handler has run already, with key_mode_on clear.
    // No SA_RESTART, here and for SIGCONT, so that a wait for a key returns
    // and the screen is drawn again.
    set_signal(SIGTSTP, on_stop, 0);
    if (was_on) {
        key_mode_on = 1;
        set_key_modes();
    }
    window_change_noted = 1;
    errno = saved_errno;
}

// Continued after a stop we did not see (SIGSTOP): the shell may have put its
// own modes on the terminal meanwhile, and its lines on the screen.
void on_continue(int) {
    int saved_errno = errno;
    if (key_mode_on) set_key_modes();
    window_change_noted = 1;
    errno = saved_errno;
}

void on_window_change(int) { window_change_noted = 1; }

// Set while console_read_byte waits for a key, however it returns.
struct AwaitingKey {
    AwaitingKey() { awaiting_key = 1; }
    ~AwaitingKey() { awaiting_key = 0; }
    AwaitingKey(const AwaitingKey&) = delete;
    AwaitingKey& operator=(const AwaitingKey&) = delete;
};

// At the prompt the break key quits then and there, with the bytes prepared
// for it; during work, and while an input is followed, it is a flag that
// the work polls.
void on_break(int) {
    if (!awaiting_key || break_is_key) {
        break_pending = 1;
        return;
    }
    if (exit_text_length > 0) {
        write_exit_text();
    } else {
        ssize_t ignored = ::write(console_output_fd(), "\n", 1);
        (void)ignored;
    }
    give_back_terminal();
    _exit(break_status);
}

// Set while wait_for_key_or_input waits, however it returns.
struct BreakIsKey {
    BreakIsKey() { break_is_key = 1; }
    ~BreakIsKey() { break_is_key = 0; }
    BreakIsKey(const BreakIsKey&) = delete;
    BreakIsKey& operator=(const BreakIsKey&) = delete;
};

// What a flag raised by a signal tells the follow wait, or timeout when
// none is raised.
Wake noted_wake() {
    if (break_pending) return Wake::break_key;
    if (window_change_noted) return Wake::window_changed;
    return Wake::timeout;
}

// An alternate stack, so that a stack overflow still reaches the handler
// that restores the terminal.
alignas(16) char signal_stack[64 * 1024];

}  // namespace

bool is_terminal(int fd) { return ::isatty(fd) == 1; }

void enter_key_mode() {
    if (no_terminal) return;
    ModeSignalsBlocked blocked;
    if (!modes_saved) {
        if (tcgetattr(0, &original_modes) != 0) {
            no_terminal = true;
            return;
        }
        signals_from_console = console_is_controlling_terminal();
        build_key_modes();
        modes_saved = 1;
        std::atexit(restore_terminal);
    }
    key_mode_on = 1;
    set_key_modes();
}

void restore_terminal() {
    if (!key_mode_on) return;
    int saved_errno = errno;
    ModeSignalsBlocked blocked;
    mark_pastes(false);
    apply_modes(original_modes);
    key_mode_on = 0;
    errno = saved_errno;
}

bool key_mode_set() { return key_mode_on != 0; }


int console_erase_key() {
    if (!modes_saved) return -1;
    cc_t erase = original_modes.c_cc[VERASE];
    return erase == _POSIX_VDISABLE ? -1 : erase;
}

bool console_break_is_byte() {
    if (console_reader) return false;
    return no_terminal || (modes_saved && !signals_from_console);
}

int console_read_byte(int timeout_ms) {
    if (console_reader) return console_reader(timeout_ms);
    if (!key_mode_on) enter_key_mode();

    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms < 0 ? 0 : timeout_ms);
    AwaitingKey awaiting;
    // Pressed while the pager was busy: the key read is where it quits.
    if (break_pending) return break_pressed;
    for (;;) {
        // A change noted while the pager was busy is told before it waits; one
        // during the wait interrupts the read (EINTR). One that lands between
        // this test and the read is told at the next key.
        if (timeout_ms < 0 && window_change_noted) {
            window_change_noted = 0;
            return window_changed;
        }
        if (timeout_ms >= 0) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            struct pollfd console = {0, POLLIN, 0};
            int ready = ::poll(&console, 1, left.count() > 0 ? static_cast<int>(left.count()) : 0);
            if (ready < 0) {
                if (errno == EINTR) continue;
                return console_closed;
            }
            if (ready == 0) return key_timeout;
        }
        unsigned char c;
        ssize_t got = ::read(0, &c, 1);
        if (got == 1) return c;
        if (got == 0) return console_closed;
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            // A console left non-blocking by someone else: wait for a byte.
            struct pollfd console = {0, POLLIN, 0};
            if (timeout_ms < 0 && ::poll(&console, 1, -1) < 0 && errno != EINTR) return console_closed;
            continue;
        }
        return console_closed;
    }
}

Wake wait_for_key_or_input(int input_fd, int timeout_ms) {
    if (console_reader) return Wake::key;
    if (!key_mode_on) enter_key_mode();
    AwaitingKey awaiting;
    BreakIsKey break_is_key_here;
    // The signals whose flags are looked at are held back from the look to
    // the sleep, which lets them in: one that comes in between cuts the
    // sleep short instead of waiting for the next wake.
    sigset_t held;
    sigset_t before;
    sigemptyset(&held);
    for (int sig : {SIGINT, SIGWINCH, SIGTSTP, SIGCONT}) sigaddset(&held, sig);
    sigprocmask(SIG_BLOCK, &held, &before);
    Wake wake = noted_wake();
    if (wake == Wake::timeout) {
        struct pollfd watched[2] = {{0, POLLIN, 0}, {input_fd, POLLIN, 0}};
        struct timespec limit {};
        limit.tv_sec = timeout_ms / 1000;
        limit.tv_nsec = static_cast<long>(timeout_ms % 1000) * 1000000L;
        const int ready = ::ppoll(watched, input_fd >= 0 ? 2 : 1,
                                  timeout_ms < 0 ? nullptr : &limit, &before);
        if (ready < 0)
            // A signal (its flag tells which), or a console that cannot be
            // waited on: the key read then says it is gone.
            wake = errno == EINTR ? noted_wake() : Wake::key;
        else if (ready == 0)
            wake = Wake::timeout;
        else if (watched[0].revents != 0)
            wake = Wake::key;
        else if ((watched[1].revents & POLLIN) != 0)
            wake = Wake::input;
        else
            wake = Wake::input_closed;
    }
    sigprocmask(SIG_SETMASK, &before, nullptr);
    return wake;
}

void set_console_reader(ConsoleReader reader) { console_reader = reader; }

// No SA_RESTART: a write blocked on the terminal returns, so that the
// break is seen.
void install_break_key() { set_signal(SIGINT, on_break, 0); }

bool break_requested() { return break_pending != 0; }

namespace {

// The note of the work under way, and when the work began (ms on the steady
// clock); nullptr when none, or once it has been written.
WorkNote::Write work_write = nullptr;
void* work_context = nullptr;
int64_t work_start_ms = 0;
// The clock is read every so many checks only: a check is made for every row
// of a line passed over, millions of them in a long line.
constexpr unsigned checks_between_clock_reads = 256;
unsigned checks_since_clock = 0;

int64_t steady_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

void check_break() {
    if (break_pending) throw Interrupted{};
    if (!work_write || ++checks_since_clock < checks_between_clock_reads) return;
    checks_since_clock = 0;
    if (steady_ms() - work_start_ms < work_note_delay_ms) return;
    WorkNote::Write write = work_write;
    work_write = nullptr;  // once
    write(work_context);
}

WorkNote::WorkNote(Write write, void* context)
    : saved_write_(work_write), saved_context_(work_context), saved_start_(work_start_ms) {
    work_write = write;
    work_context = context;
    work_start_ms = steady_ms();
    checks_since_clock = 0;
}

WorkNote::~WorkNote() {
    work_write = saved_write_;
    work_context = saved_context_;
    work_start_ms = saved_start_;
}

void restart_work_note() { work_start_ms = steady_ms(); }

void clear_break() { break_pending = 0; }

void ignore_break() { set_signal(SIGINT, SIG_IGN); }

void watch_window_changes() { set_signal(SIGWINCH, on_window_change, 0); }

void forget_window_change() { window_change_noted = 0; }

bool console_size(int& rows, int& columns) {
    if (console_reader) return false;  // a test's keys come from no terminal
    struct winsize size {};
    if (::ioctl(0, TIOCGWINSZ, &size) != 0) return false;
    rows = size.ws_row;
    columns = size.ws_col;
    return true;
}

void prepare_exit(const char* text, int n, int status) {
    exit_text_length = 0;
    break_status = status;
    if (n <= 0 || !text) return;
    if (n > exit_text_capacity) n = exit_text_capacity;
    for (int i = 0; i < n; ++i) exit_text[i] = text[i];
    exit_text_length = n;
}

void install_exit_signals() {
    stack_t stack {};
    stack.ss_sp = signal_stack;
    stack.ss_size = sizeof signal_stack;
    sigaltstack(&stack, nullptr);

    // A signal ignored when we were started (SIGHUP under nohup) stays ignored.
    for (int sig : {SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU,
                    SIGVTALRM, SIGPROF}) {
        if (!is_ignored(sig)) set_signal(sig, on_exit_signal);
    }
    // A file-size limit fails the write (EFBIG), as a full disk does, and the
    // copy of the input stops as it does then.
    set_signal(SIGXFSZ, SIG_IGN);
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS}) {
        set_signal(sig, on_exit_signal, SA_ONSTACK);
    }
    if (!is_ignored(SIGTSTP)) set_signal(SIGTSTP, on_stop, 0);
    set_signal(SIGCONT, on_continue, 0);
}

void exit_process(int status) {
    give_back_terminal();
    if (exit_hook) exit_hook(status);
    ::_exit(status);
}

void set_exit_hook(ExitHook hook) { exit_hook = hook; }

}  // namespace leaf
