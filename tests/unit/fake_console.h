// A console for unit tests: keys come from a queue, what would reach fd 1
// and fd 2 is collected, and ending the process throws Quit instead.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "platform/system.h"
#include "platform/terminal.h"
#include "screen/output.h"

namespace leaf::testing {

struct Quit {
    int status;
};

struct FakeConsole {
    std::deque<int> keys;
    std::string screen;  // bytes written to fd 1
    std::string errors;  // bytes written to fd 2 (bell, echo)

    void type(const std::string& bytes) {
        for (unsigned char c : bytes) keys.push_back(c);
    }
};

inline FakeConsole* fake_console = nullptr;

inline int fake_read(int timeout_ms) {
    if (fake_console->keys.empty()) {
        // The wait after ESC simply times out; any other read for which no
        // key was typed is a fault of the test.
        if (timeout_ms >= 0) return key_timeout;
        ADD_FAILURE() << "the program wanted more keys";
        throw Quit{-1};
    }
    int c = fake_console->keys.front();
    fake_console->keys.pop_front();
    return c;
}

inline bool fake_write(int fd, const uint8_t* data, size_t n) {
    (fd == 1 ? fake_console->screen : fake_console->errors)
        .append(reinterpret_cast<const char*>(data), n);
    return true;
}

[[noreturn]] inline void fake_exit(int status) { throw Quit{status}; }

// Installs the fake for the lifetime of the object.
class ConsoleGuard {
public:
    explicit ConsoleGuard(FakeConsole& console) {
        fake_console = &console;
        output_stream = OutputStream{};
        set_console_reader(fake_read);
        set_write_hook(fake_write);
        set_exit_hook(fake_exit);
        set_output_block(true);
    }
    ~ConsoleGuard() {
        set_console_reader(nullptr);
        set_write_hook(nullptr);
        set_exit_hook(nullptr);
        fake_console = nullptr;
    }
    ConsoleGuard(const ConsoleGuard&) = delete;
    ConsoleGuard& operator=(const ConsoleGuard&) = delete;
};

}  // namespace leaf::testing
