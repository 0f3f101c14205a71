// The console: the terminal test, the key modes set at the first key read and
// restored on every way out, and the signals that touch them (the break key,
// termination, job control).
#pragma once

#include <cstdint>

namespace leaf {

// isatty(3): only a terminal counts; files, pipes and /dev/null do not.
bool is_terminal(int fd);

// One byte from the console (fd 0). timeout_ms < 0 waits for ever. Returns the
// byte 0-255, key_timeout when nothing arrived in time, or console_closed when
// the console is gone (end of file or a read error). The first call sets the
// key modes unless they are set already: non-canonical, no echo, signals on
// (where the console is the controlling terminal), output processing
// untouched.
constexpr int key_timeout = -1;
constexpr int console_closed = -2;
// Given once by a wait for ever (timeout_ms < 0) after the window changed
// size (SIGWINCH) or the process was continued after a stop: before the wait,
// or when the change cuts it short.
constexpr int window_changed = -3;
// The break key was pressed while the pager was busy, and the work did not
// take it: the read ends the pager as the break key does at the prompt.
constexpr int break_pressed = -4;
int console_read_byte(int timeout_ms);

// What ended a wait_for_key_or_input.
enum class Wake {
    key,             // a key can be read (or the console is gone: the read tells)
    input,           // the watched input has bytes to read
    input_closed,    // the watched input has no writer left and nothing to read
    timeout,         // the time passed (or a signal of no concern cut the wait short)
    break_key,       // the break key was pressed: its flag stays raised (clear_break)
    window_changed,  // the window changed size, or the pager was continued: the
                     // next key read tells it
};
// The wait of a pager that follows a growing input, asleep until a key can
// be read from the console, input_fd (-1: none) has bytes to read or has lost
// its writers, timeout_ms passes (< 0: no limit; 0: only a look), the break
// key is pressed or the window changes. The break key is a key here, not the
// end of the pager: the handler only raises its flag (pressed while the pager
// was busy, it is told at once). Other signals that end the process write
// what prepare_exit prepared, as during a key read. The first call sets the
// key modes as console_read_byte does. With a test's reader
// (set_console_reader) the console is never waited on: a key is there.
Wake wait_for_key_or_input(int input_fd, int timeout_ms);

// Tests feed keys without a terminal: the reader replaces console_read_byte's
// real read (and the modes are never touched). nullptr restores the console.
using ConsoleReader = int (*)(int timeout_ms);
void set_console_reader(ConsoleReader reader);

// Sets the key modes on fd 0 now (saving the original modes the first time),
// and has the terminal mark pasted text (ESC [ ? 2004 h, written to fd 0), so
// that a paste arrives as one key. The marks go off wherever the modes are
// given back, and on again wherever they are set again (after a stop, say).
void enter_key_mode();
// The key the terminal's user erases with (its VERASE character, often
// DEL), or -1 when there is none or the modes have not been read yet.
int console_erase_key();
// True when a Ctrl-C typed on the console reaches the pager as a byte, not as
// SIGINT: the console is no terminal, or the pager has no controlling
// terminal (no signals come from the console, so the key modes leave ISIG
// off).
bool console_break_is_byte();
// Turns the paste marks off (ESC [ ? 2004 l) and puts back the modes the
// terminal had before enter_key_mode; does nothing when they were never
// changed or are already back. Async-signal-safe.
void restore_terminal();
// True while the key modes are on the terminal (set and not restored since).
bool key_mode_set();

// The break key (SIGINT). While a key is awaited (console_read_byte; not
// wait_for_key_or_input, where it is a key) it ends the pager at once with
// what was prepared for it (prepare_exit): the erase of the prompt, or a
// line end on the console, then the terminal restored and the prepared
// status. At any other time it only raises a flag, which the long loops poll
// (break_requested, check_break) and which makes a write blocked on the
// terminal give up (write_fd fails with EINTR). The handler touches nothing
// but that flag, write, tcsetattr and _exit. Installed at start-up when
// output is a terminal, and again after each shell command.
void install_break_key();
bool break_requested();
// The break has been dealt with (a wait it cancelled is over).
void clear_break();
// What the long loops throw when the break key has been pressed; caught
// where the work it abandons began.
struct Interrupted {};
// Called by every long loop, often (a block, a row): throws Interrupted when
// the break key was pressed, and once the work under way (see WorkNote) has
// gone on for about a second, has its note written.
void check_break();

// Work that may take long (a search, End, a jump) tells the user that it is
// under way and how to stop it: write is called once, from check_break,
// after about a second. The note stands for the lifetime of the object;
// notes nest (the inner one stands while it lives).
class WorkNote {
public:
    using Write = void (*)(void* context);
    WorkNote(Write write, void* context);
    ~WorkNote();
    WorkNote(const WorkNote&) = delete;
    WorkNote& operator=(const WorkNote&) = delete;

private:
    Write saved_write_;
    void* saved_context_;
    int64_t saved_start_;
};
// How long work goes on before its note is written.
constexpr int work_note_delay_ms = 1000;
// The work under way waited for something that was not its own (an editor
// ran): its note waits the delay again from now.
void restart_work_note();
// SIGINT ignored, for the time a shell command runs.
void ignore_break();

// SIGTERM, SIGHUP, SIGQUIT and every other signal that would end the process
// restore the terminal and end it by the same signal (writing the exit text
// first while a key is awaited); SIGTSTP restores, stops, and on SIGCONT the
// key modes are set again and a window change is noted. A signal that was ignored when
// the process started (SIGHUP under nohup) stays ignored. Installed once at
// start-up.
void install_exit_signals();

// SIGWINCH noted from now on, for console_read_byte. Installed at start-up
// when output is a terminal.
void watch_window_changes();
// Forgets a change noted so far (the size has been taken another way).
void forget_window_change();
// The console's rows and columns (TIOCGWINSZ on fd 0), 0 where it does not
// say; false when fd 0 cannot tell, or a test's reader gives the keys.
bool console_size(int& rows, int& columns);

// What a signal that ends the process writes first while a key is awaited:
// text for fd 1 (the erase of the prompt that stands then; at most
// exit_text_capacity bytes are kept, n of 0 keeps none), and for the break
// key, which ends the pager as its quit does, the status and, when no text is
// kept, a line end on the console.
constexpr int exit_text_capacity = 256;
void prepare_exit(const char* text, int n, int break_status);

// Ends the process with the status: the terminal's modes are restored first,
// then the process exits at once (nothing is flushed here). Tests can install
// a hook that throws instead; it must not return.
[[noreturn]] void exit_process(int status);
using ExitHook = void (*)(int status);
void set_exit_hook(ExitHook hook);

}  // namespace leaf
