// The operating system's file, environment and process services, as thin
// calls. Every other module reaches the system through here (and through
// terminal.h, directory.h and process.h), so that it stays plain C++.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace leaf {

// Standard handles.
constexpr int input_fd = 0;
constexpr int output_fd = 1;
constexpr int error_fd = 2;

// Writes all n bytes to fd, retrying after interruptions and short writes.
// Returns false when the system refused the write (errno tells why).
bool write_fd(int fd, const void* data, size_t n);

// Tests can catch what would be written to fd 1 and fd 2. A hook returns what
// write_fd would; nullptr restores the real writes.
using WriteHook = bool (*)(int fd, const uint8_t* data, size_t n);
void set_write_hook(WriteHook hook);

// Reads up to n bytes; the count read, 0 at the end of the file, -1 on error.
// Interrupted reads are retried, unless the break key interrupted them (-1,
// errno EINTR). A descriptor left non-blocking by whoever handed it over is
// waited for, as a blocking one would be.
int64_t read_fd(int fd, void* data, size_t n);

// Writes all n bytes to a file of the pager's own (never through the hook).
bool write_kept(int fd, const void* data, size_t n);
// pread(2): up to n bytes from the offset; the count, 0 at the end, -1 on
// error. Interrupted reads are retried.
int64_t read_at(int fd, void* data, size_t n, int64_t offset);
// The descriptor can be positioned (a pipe, a FIFO or a terminal cannot).
bool can_seek(int fd);
// The bytes still free for the user on the file system that holds the open
// file, and its size in bytes; false when the system cannot tell.
bool file_system_space(int fd, int64_t& available, int64_t& total);
// A new file in $TMPDIR (else /tmp) that only the user can read and that no
// name points to, open for reading and writing; -1 when none can be made.
int open_unnamed_temporary();

// Opens a file read-only; the descriptor, or -1 (errno set). An open that
// waits (a FIFO without a writer) gives way to the break key (-1, EINTR).
int open_read(const char* path);
// Whether a read on fd that finds nothing there fails at once (O_NONBLOCK,
// errno EAGAIN) instead of waiting; and setting it, false when the system
// refused. It belongs to the open file, which others may share.
bool is_nonblocking(int fd);
bool set_nonblocking(int fd, bool on);
// The pager waits on fd itself (it follows it): while fd is non-blocking,
// read_fd lets its reads fail with EAGAIN. On any other non-blocking
// descriptor read_fd waits for the bytes. -1: on none.
void let_reads_return_at_once(int fd);
// Positions fd at an absolute byte offset; false when the system refused.
bool seek_fd(int fd, int64_t offset);
void close_fd(int fd);
// dup(2): the new descriptor, or -1.
int duplicate_fd(int fd);
// Re-points fd 0 at the controlling terminal (/dev/tty), or at a duplicate of
// fd 2 when the terminal cannot be opened.
void open_console_on_fd0();
// The descriptor that shows the user the console's direct output (echo,
// bell): fd 2, unless open_console_on_fd0 found fd 2 to be something other
// than the terminal on fd 0 (a file, /dev/null); then fd 0.
int console_output_fd();
// False when open_console_on_fd0 found no controlling terminal and put the
// duplicate of fd 2 on fd 0; true before it runs.
bool console_is_controlling_terminal();
// Opens /dev/null on fd 1 and fd 2 when they are closed, so that no handle the
// pager opens later takes their place and receives its output or errors.
void open_missing_standard_fds();

// What the pager needs of a file's status.
struct FileStatus {
    bool is_directory = false;
    bool is_regular = false;  // a regular file: its size is known
    int64_t size = 0;
    uint64_t device = 0;  // with inode, which file it is
    uint64_t inode = 0;

    // The size of a regular file that holds something, or -1 (unknown, or
    // nothing to take a share of).
    int64_t known_size() const { return is_regular && size > 0 ? size : -1; }
    bool same_file(const FileStatus& other) const {
        return device == other.device && inode == other.inode;
    }
};
// stat(2) on the name; false when the query failed (errno set).
bool file_status(const char* path, FileStatus& status);
// fstat(2) on an open descriptor; false when the query failed.
bool fd_status(int fd, FileStatus& status);

// The system's message for the current errno, or for the given one.
const char* error_text();
const char* error_text(int error);

// getenv(3); nullptr when the variable is not set.
const char* env_lookup(const char* name);

// The file that a program's name stands for: a name with a slash is the
// file it names; any other is looked for in the directories of $PATH (the
// system's default path when PATH is unset), of which only absolute ones
// are searched, so that neither an empty entry nor "." finds a program in
// the current directory. The first executable regular file; "" when there
// is none.
std::string find_program(const char* name);

}  // namespace leaf
