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
int console_read_byte(int timeout_ms);

// Tests feed keys without a terminal: the reader replaces console_read_byte's
// real read (and the modes are never touched). nullptr restores the console.
using ConsoleReader = int (*)(int timeout_ms);
void set_console_reader(ConsoleReader reader);

// Sets the key modes on fd 0 now (saving the original modes the first time).
void enter_key_mode();
// The key the terminal's user erases with (its VERASE character, often
// DEL), or -1 when there is none or the modes have not been read yet.
int console_erase_key();
// True when a Ctrl-C typed on the console reaches the pager as a byte, not as
// SIGINT: the console is no terminal, or the pager has no controlling
// terminal (no signals come from the console, so the key modes leave ISIG
// off).
bool console_break_is_byte();
// Puts back the modes the terminal had before enter_key_mode; does nothing when
// they were never changed or are already back. Async-signal-safe.
void restore_terminal();
// True while the key modes are on the terminal (set and not restored since).
bool key_mode_set();

// The break key (SIGINT) runs the handler, which must end the process using
// only async-signal-safe calls. Installed at start-up when output is a
// terminal, and again after each shell command.
using BreakHandler = void (*)();
void install_break_handler(BreakHandler handler);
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

// Bytes that a signal ending the process writes to fd 1 first, while a key
// is awaited: the erase of the prompt that stands then. At most
// exit_text_capacity bytes are kept; n of 0 keeps none.
constexpr int exit_text_capacity = 256;
void set_exit_text(const char* text, int n);

// Ends the process with the status: the terminal's modes are restored first,
// then the process exits at once (nothing is flushed here). Tests can install
// a hook that throws instead; it must not return.
[[noreturn]] void exit_process(int status);
using ExitHook = void (*)(int status);
void set_exit_hook(ExitHook hook);

}  // namespace leaf
