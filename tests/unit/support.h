// What the unit tests share: a fake console (keys from a queue, what would
// reach fd 1 and fd 2 collected, the end of the process thrown as Quit) with
// a guard that installs it and holds a fresh session; temporary directories
// and files, and an input begun on such a file.
//
//   FakeConsole console;
//   ConsoleGuard guard(console);     // a fresh session: guard.session()
//   TempInput in("one\ntwo\n");      // the input's reader at the file's start
//   console.type("q");
//   ... in.reader().next() ...; EXPECT_EQ(console.screen, "...");
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commands/keys.h"
#include "commands/session.h"
#include "input/reader.h"
#include "platform/system.h"
#include "platform/terminal.h"
#include "screen/output.h"

namespace leaf::testing {

// What exit_process would have ended the program with.
struct Quit {
    int status;
};

struct FakeConsole {
    // Bytes for the console reader, taken in order; key_timeout and
    // console_closed may stand among them.
    std::deque<int> keys;
    // The timeouts the program asked the reader for, in order.
    std::vector<int> timeouts;
    std::string screen;  // bytes written to fd 1
    std::string errors;  // bytes written to fd 2 (bell, echo, messages)
    // Every write to fd 1 or fd 2 in order, as the program made it.
    std::vector<std::pair<int, std::string>> writes;
    // When set, every write to fd 1 fails with this errno.
    int failing_errno = 0;

    void type(std::string_view bytes) {
        for (unsigned char c : bytes) keys.push_back(c);
    }
};

inline FakeConsole* fake_console = nullptr;

inline int fake_read(int timeout_ms) {
    fake_console->timeouts.push_back(timeout_ms);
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
    if (fd == output_fd && fake_console->failing_errno != 0) {
        errno = fake_console->failing_errno;
        return false;
    }
    std::string bytes(reinterpret_cast<const char*>(data), n);
    (fd == output_fd ? fake_console->screen : fake_console->errors) += bytes;
    fake_console->writes.emplace_back(fd, std::move(bytes));
    return true;
}

[[noreturn]] inline void fake_exit(int status) { throw Quit{status}; }

// Installs the fake console for the lifetime of the object, and holds a fresh
// session (its screen, output stream and key decoder included), so that
// nothing carries over from one test (or one case of a table) to the next.
// The pager keeps no state outside its session but the operating system's.
class ConsoleGuard {
public:
    explicit ConsoleGuard(FakeConsole& console)
        : console_(console), session_(std::make_unique<Session>()) {
        fake_console = &console_;
        set_console_reader(fake_read);
        set_write_hook(fake_write);
        set_exit_hook(fake_exit);
    }
    ~ConsoleGuard() {
        set_console_reader(nullptr);
        set_write_hook(nullptr);
        set_exit_hook(nullptr);
        fake_console = nullptr;
    }
    ConsoleGuard(const ConsoleGuard&) = delete;
    ConsoleGuard& operator=(const ConsoleGuard&) = delete;

    // The session of the test; a reset replaces it.
    Session& session() { return *session_; }

    // Starts afresh within one test, for the next case of a table: the
    // console emptied and a new session.
    void reset() {
        session_ = std::make_unique<Session>();
        console_ = FakeConsole{};
    }

private:
    FakeConsole& console_;
    std::unique_ptr<Session> session_;  // its buffers are too large for the stack
};

// "line FIRST\n" up to "line LAST\n".
inline std::string numbered_lines(int first, int last) {
    std::string text;
    for (int i = first; i <= last; ++i) text += "line " + std::to_string(i) + "\n";
    return text;
}

// The bytes of a cleared screen, and of the prompt while an input is followed.
inline const std::string clear_bytes = "\x1b[2J\x1b[H\r";
inline const std::string following_prompt = "\x1b[7m--Leaf--(following)\x1b[0m";

// The whole content of a file; "" when it cannot be read.
inline std::string file_contents(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A fresh directory, removed with everything in it when the object goes.
class TempDir {
public:
    TempDir() {
        std::string pattern = ::testing::TempDir() + "leaf_unit_XXXXXX";
        if (::mkdtemp(pattern.data())) path_ = pattern;
        EXPECT_FALSE(path_.empty()) << "no temporary directory: " << pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // The full name of an entry of the directory.
    std::string operator/(std::string_view name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// A temporary file holding the given bytes, removed when the object goes.
class TempFile {
public:
    explicit TempFile(std::string_view bytes) {
        std::string pattern = ::testing::TempDir() + "leaf_unit_XXXXXX";
        int fd = ::mkstemp(pattern.data());
        EXPECT_GE(fd, 0) << "no temporary file: " << pattern;
        if (fd < 0) return;
        ::close(fd);
        path_ = pattern;
        std::ofstream out(path_, std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.close();
        EXPECT_TRUE(out) << "cannot write " << path_;
    }
    ~TempFile() {
        if (!path_.empty()) ::unlink(path_.c_str());
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    const std::string& path() const { return path_; }
    std::string contents() const { return file_contents(path_); }

private:
    std::string path_;
};

// An input on a temporary file that holds the given bytes, its reader begun
// at the start of the file (offset and line 0).
class TempInput {
public:
    explicit TempInput(std::string_view bytes)
        : file_(bytes), input_(std::make_unique<Input>()) {
        int fd = open_read(file_.path().c_str());
        EXPECT_GE(fd, 0) << "cannot open " << file_.path();
        input_->reader.begin(fd);
    }
    ~TempInput() { input_->reader.close(); }
    TempInput(const TempInput&) = delete;
    TempInput& operator=(const TempInput&) = delete;

    Input& operator*() { return *input_; }
    Input* operator->() { return input_.get(); }
    Reader& reader() { return input_->reader; }
    const std::string& path() const { return file_.path(); }

private:
    TempFile file_;
    std::unique_ptr<Input> input_;  // its buffer is too large for the stack
};

}  // namespace leaf::testing
