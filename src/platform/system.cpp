#include "platform/system.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <initializer_list>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <termios.h>
#include <unistd.h>

#include "platform/terminal.h"

namespace leaf {

namespace {

WriteHook write_hook = nullptr;
// The descriptor the pager waits on itself (let_reads_return_at_once), whose
// reads read_fd lets fail with EAGAIN; -1 for none.
int reads_return_at_once = -1;
// Where the user's echo and bell are written: see console_output_fd.
int console_output = error_fd;
// fd 0 is the controlling terminal, not a stand-in for it.
bool console_controlling = true;

void fill_status(const struct stat& info, FileStatus& status) {
    status.is_directory = S_ISDIR(info.st_mode);
    status.is_regular = S_ISREG(info.st_mode);
    status.size = status.is_regular ? static_cast<int64_t>(info.st_size) : 0;
    status.device = static_cast<uint64_t>(info.st_dev);
    status.inode = static_cast<uint64_t>(info.st_ino);
}

// Every byte written, retrying after interruptions and short writes.
bool write_all(int fd, const uint8_t* bytes, size_t n) {
    while (n > 0) {
        ssize_t written = ::write(fd, bytes, n);
        if (written < 0 && errno != EINTR) return false;
        if (written > 0) {
            bytes += written;
            n -= static_cast<size_t>(written);
        }
        // A write blocked on the terminal gives up when the break key is
        // pressed, whether it was cut short or interrupted before any byte:
        // the pager is to quit, not to wait for the reader.
        if (n > 0 && break_requested()) {
            errno = EINTR;
            return false;
        }
    }
    return true;
}

bool is_executable_file(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

// confstr(3)'s path, which finds the standard utilities.
std::string default_path() {
    const size_t size = ::confstr(_CS_PATH, nullptr, 0);
    if (size == 0) return "/bin:/usr/bin";
    std::string path(size, '\0');
    ::confstr(_CS_PATH, path.data(), size);
    path.resize(size - 1);
    return path;
}

}  // namespace

bool write_fd(int fd, const void* data, size_t n) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (write_hook) return write_hook(fd, bytes, n);
    return write_all(fd, bytes, n);
}

bool write_kept(int fd, const void* data, size_t n) {
    return write_all(fd, static_cast<const uint8_t*>(data), n);
}

int64_t read_at(int fd, void* data, size_t n, int64_t offset) {
    for (;;) {
        ssize_t got = ::pread(fd, data, n, static_cast<off_t>(offset));
        if (got >= 0 || errno != EINTR) return got;
    }
}

bool can_seek(int fd) { return ::lseek(fd, 0, SEEK_CUR) >= 0; }

bool file_system_space(int fd, int64_t& available, int64_t& total) {
    struct statvfs info;
    if (::fstatvfs(fd, &info) != 0 || info.f_blocks == 0) return false;
    const auto unit = static_cast<int64_t>(info.f_frsize ? info.f_frsize : info.f_bsize);
    available = static_cast<int64_t>(info.f_bavail) * unit;
    total = static_cast<int64_t>(info.f_blocks) * unit;
    return true;
}

int open_unnamed_temporary() {
    const char* dir = std::getenv("TMPDIR");
    if (!dir || !*dir) dir = "/tmp";
    // Readable by the user alone, and no name points to it, so nothing is
    // left behind however the pager ends.
    int fd = ::open(dir, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    std::string path = std::string(dir) + "/leaf-XXXXXX";
    fd = ::mkostemp(path.data(), O_CLOEXEC);
    if (fd >= 0) ::unlink(path.c_str());
    return fd;
}

void set_write_hook(WriteHook hook) { write_hook = hook; }

int64_t read_fd(int fd, void* data, size_t n) {
    for (;;) {
        ssize_t got = ::read(fd, data, n);
        if (got >= 0) return got;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            // The pager asked for reads that return at once (it waits on
            // the descriptor itself): nothing is there yet.
            if (fd == reads_return_at_once) return -1;
            // Nothing yet on a descriptor someone else made non-blocking: a
            // wait for it, which the break key ends as it ends a read.
            struct pollfd ready = {fd, POLLIN, 0};
            if (::poll(&ready, 1, -1) >= 0 || (errno == EINTR && !break_requested())) continue;
            return -1;
        }
        if (errno != EINTR || break_requested()) return got;
    }
}

int open_read(const char* path) {
    for (;;) {
        int fd = ::open(path, O_RDONLY | O_CLOEXEC);
        if (fd >= 0 || errno != EINTR || break_requested()) return fd;
    }
}

bool is_nonblocking(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && (flags & O_NONBLOCK) != 0;
}

bool set_nonblocking(int fd, bool on) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0) return false;
    return ::fcntl(fd, F_SETFL, on ? flags | O_NONBLOCK : flags & ~O_NONBLOCK) == 0;
}

void let_reads_return_at_once(int fd) { reads_return_at_once = fd; }

bool seek_fd(int fd, int64_t offset) {
    return ::lseek(fd, static_cast<off_t>(offset), SEEK_SET) >= 0;
}

void close_fd(int fd) {
    if (fd >= 0) ::close(fd);
}

int duplicate_fd(int fd) { return ::fcntl(fd, F_DUPFD_CLOEXEC, 0); }

void open_console_on_fd0() {
    // fd 0 is closed by the caller, so both calls land on it. The console
    // is inherited by shell commands, so it is not close-on-exec.
    if (::open("/dev/tty", O_RDWR) != 0) {
        ::dup(2);
        console_output = error_fd;
        console_controlling = false;
        return;
    }
    // fd 2 shows the user what they type only when it is this same terminal
    // (tcgetpgrp answers only for the controlling terminal); redirected to a
    // file, or closed, it would not.
    console_output = ::tcgetpgrp(error_fd) != -1 ? error_fd : input_fd;
}

int console_output_fd() { return console_output; }

bool console_is_controlling_terminal() { return console_controlling; }

void open_missing_standard_fds() {
    for (int fd : {output_fd, error_fd}) {
        if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        int null_fd = ::open("/dev/null", O_RDWR);
        // A closed fd 0 takes it first; then it is moved where it belongs.
        if (null_fd >= 0 && null_fd != fd) {
            ::dup2(null_fd, fd);
            ::close(null_fd);
        }
    }
}

bool file_status(const char* path, FileStatus& status) {
    struct stat info;
    if (::stat(path, &info) != 0) return false;
    fill_status(info, status);
    return true;
}

bool fd_status(int fd, FileStatus& status) {
    struct stat info;
    if (::fstat(fd, &info) != 0) return false;
    fill_status(info, status);
    return true;
}

const char* error_text() { return std::strerror(errno); }

const char* error_text(int error) { return std::strerror(error); }

const char* env_lookup(const char* name) { return std::getenv(name); }

std::string find_program(const char* name) {
    if (!name || !*name) return {};
    if (std::strchr(name, '/')) return is_executable_file(name) ? name : std::string{};
    const char* variable = std::getenv("PATH");
    const std::string path = variable ? variable : default_path();
    size_t start = 0;
    for (;;) {
        const size_t end = std::min(path.find(':', start), path.size());
        // A relative directory (an empty entry is one) would be taken from
        // wherever the pager was started.
        if (end > start && path[start] == '/') {
            std::string candidate = path.substr(start, end - start);
            if (candidate.back() != '/') candidate += '/';
            candidate += name;
            if (is_executable_file(candidate)) return candidate;
        }
        if (end == path.size()) return {};
        start = end + 1;
    }
}

}  // namespace leaf
