// Placeholder until the terminal layer is written: plain reads, no modes.
#include "platform/terminal.h"

#include <unistd.h>

namespace leaf {

namespace {
ConsoleReader console_reader = nullptr;
ExitHook exit_hook = nullptr;
}  // namespace

bool is_terminal(int fd) { return ::isatty(fd) == 1; }

int console_read_byte(int timeout_ms) {
    if (console_reader) return console_reader(timeout_ms);
    unsigned char c;
    return ::read(0, &c, 1) == 1 ? c : console_closed;
}

void set_console_reader(ConsoleReader reader) { console_reader = reader; }
void enter_key_mode() {}
void restore_terminal() {}
void install_break_handler(BreakHandler) {}
void ignore_break() {}
void install_exit_signals() {}

void exit_process(int status) {
    if (exit_hook) exit_hook(status);
    ::_exit(status);
}

void set_exit_hook(ExitHook hook) { exit_hook = hook; }

}  // namespace leaf
