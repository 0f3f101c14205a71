// End-to-end test harness: runs a program (normally the real leaf) in a
// pseudo-terminal (25x80 unless another size is asked for, and resizable
// while it runs), types keys into it, waits until it blocks on its next key
// or ends, and shows the test both the bytes it wrote and the screen as a
// terminal emulator (libvterm) renders them.
//
//   Harness h;                          // a fresh working directory
//   h.write_file("a.txt", "one\ntwo\n");
//   h.start({"a.txt", "b.txt"});        // leaf a.txt b.txt
//   h.press({" ", "q"});                // each key once leaf waits for it
//   EXPECT_EQ(h.wait_for_exit(), ExitStatus::code(0));
//   EXPECT_EQ(h.row(24), "");  EXPECT_EQ(h.modes(), h.initial_modes());
//
// Every wait throws HarnessError (which fails the test, naming the line of
// the wait) when its condition does not come true within the timeout.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iosfwd>
#include <map>
#include <optional>
#include <source_location>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct VTerm;

namespace leaf::e2e {

// The size of the terminal unless a test asks for another.
inline constexpr int screen_rows = 25;
inline constexpr int screen_columns = 80;

// The leaf binary under test, and the source tree (for leaf.hlp and the like).
inline constexpr const char* leaf_binary = LEAF_BINARY;
inline constexpr const char* source_dir = LEAF_SOURCE_DIR;
// leaf built with its installed data directory under the build tree, so that
// a test can put the installed help file there or take it away.
inline constexpr const char* staged_binary = LEAF_STAGED_BINARY;
inline constexpr const char* staged_data_dir = LEAF_STAGED_DATA_DIR;

// What a terminal sends for the keys tests type.
namespace keys {
inline const std::string ctrl_c = "\x03";
inline const std::string ctrl_d = "\x04";
inline const std::string ctrl_l = "\x0c";
inline const std::string ctrl_z = "\x1a";
inline const std::string esc = "\x1b";
inline const std::string enter = "\r";
inline const std::string backspace = "\x08";
inline const std::string up = "\x1b[A";
inline const std::string down = "\x1b[B";
inline const std::string right = "\x1b[C";
inline const std::string left = "\x1b[D";
inline const std::string home = "\x1b[H";
inline const std::string end = "\x1b[F";
inline const std::string page_up = "\x1b[5~";
inline const std::string page_down = "\x1b[6~";
inline const std::string insert = "\x1b[2~";
inline const std::string del = "\x1b[3~";
inline const std::string f1 = "\x1bOP";
}  // namespace keys

// Control-letter: ctrl('c') is 03h.
std::string ctrl(char letter);

// How the program ended: by exit(status) or by a signal.
struct ExitStatus {
    bool signaled = false;
    int value = 0;  // the exit status, or the signal number

    static ExitStatus code(int status) { return {false, status}; }
    static ExitStatus killed_by(int signal) { return {true, signal}; }
    static ExitStatus from_wait_status(int wait_status);
    friend bool operator==(const ExitStatus&, const ExitStatus&) = default;
};
std::ostream& operator<<(std::ostream& out, const ExitStatus& status);

// A snapshot of the terminal's modes. == compares every flag, control
// character and speed; << lists the flags that tests care about.
struct Modes {
    termios raw{};

    bool canonical() const { return (raw.c_lflag & ICANON) != 0; }
    bool echo() const { return (raw.c_lflag & ECHO) != 0; }
    bool signals() const { return (raw.c_lflag & ISIG) != 0; }
    // What the pager sets while it waits for a key: no line editing, no echo,
    // Ctrl-C still raises SIGINT.
    bool pager_modes() const { return !canonical() && !echo() && signals(); }
    friend bool operator==(const Modes& a, const Modes& b);
};
std::ostream& operator<<(std::ostream& out, const Modes& modes);

struct Position {
    int row = 0;
    int col = 0;
    friend bool operator==(const Position&, const Position&) = default;
};
std::ostream& operator<<(std::ostream& out, const Position& position);

// The terminal's output processing (ONLCR) turns every "\n" the program writes
// into "\r\n". This undoes exactly that: it drops each "\r" that directly
// precedes a "\n". What the program wrote as "\r\n" comes back as "\r\n".
std::string as_written(std::string_view raw);

// How to start the program. Relative file names are taken in the test's
// temporary directory, which is also the working directory.
//   h.start({"-c", "notes.txt"});
//   h.start(Launch{"a.txt"}.with_env("COMSPEC", "/bin/sh").with_stdin("piped\n"));
struct Launch {
    Launch() = default;
    Launch(std::initializer_list<std::string> arguments) : args(arguments) {}
    explicit Launch(std::vector<std::string> arguments) : args(std::move(arguments)) {}

    Launch& with_program(std::string path) { program = std::move(path); return *this; }
    Launch& with_env(const std::string& name, std::string value) {
        env[name] = std::move(value);
        return *this;
    }
    Launch& without_env(const std::string& name) { env[name] = std::nullopt; return *this; }
    // Standard input from a pipe fed with the bytes, then closed (or kept
    // open for feed_stdin).
    Launch& with_stdin(std::string bytes, bool stays_open = false) {
        stdin_bytes = std::move(bytes);
        stdin_stays_open = stays_open;
        return *this;
    }
    // The pipe is handed over with its reads made non-blocking already.
    Launch& with_stdin_nonblocking() { stdin_nonblocking = true; return *this; }
    Launch& with_stdin_file(std::string name) { stdin_file = std::move(name); return *this; }
    Launch& with_stdout_file(std::string name) { stdout_file = std::move(name); return *this; }
    Launch& with_stderr_file(std::string name) { stderr_file = std::move(name); return *this; }
    Launch& with_stderr_closed() { stderr_closed = true; return *this; }
    // A session of its own without a controlling terminal (as under
    // setsid(1)); the terminal stays on fds 0-2 unless they are redirected.
    Launch& without_controlling_terminal() { controlling_terminal = false; return *this; }

    std::vector<std::string> args;      // argv[1...]
    std::string program = leaf_binary;  // path of the executable, also argv[0]
    // Changes over the test's own environment, from which COMSPEC, LIBPATH
    // and LEAF are removed and in which TERM is xterm. nullopt unsets.
    std::map<std::string, std::optional<std::string>> env;
    // Standard input: the terminal unless one of these is given.
    std::optional<std::string> stdin_bytes;  // a pipe fed with these bytes
    bool stdin_stays_open = false;           // the pipe is not closed after them
    bool stdin_nonblocking = false;          // its reads fail at once when it is empty
    std::string stdin_file;                  // or this file
    // Standard output and standard error: the terminal unless a file is
    // named (created or truncated); standard error may also be closed.
    std::string stdout_file;
    std::string stderr_file;
    bool stderr_closed = false;
    // The terminal is the program's controlling terminal, its process group
    // in the foreground.
    bool controlling_terminal = true;
};

// A wait that timed out, a program that ended while it was expected to read a
// key, a start that failed: the test stops with this, its message tells where
// and what the program was doing, and the program is killed.
class HarnessError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What the emulator reports besides the screen itself.
struct ScreenEvents {
    int bells = 0;
    std::vector<std::string> scrollback;
    int title_changes = 0;  // the window title (OSC 0 or 2) was set
    std::string title;
};

// How a cell is drawn.
struct CellLook {
    bool bold = false;
    bool underline = false;
    bool reverse = false;
    bool default_colours = true;  // neither foreground nor background set
    friend bool operator==(const CellLook&, const CellLook&) = default;
};
std::ostream& operator<<(std::ostream& out, const CellLook& look);

class Harness {
public:
    // Makes the temporary directory and a terminal of that size; start()
    // runs the program.
    explicit Harness(int rows = screen_rows, int columns = screen_columns);
    ~Harness(); // kills whatever still runs and removes the directory
    Harness(const Harness&) = delete;
    Harness& operator=(const Harness&) = delete;

    // --- The temporary directory (the program's working directory).
    const std::string& dir() const { return dir_; }
    std::string path(std::string_view name) const;  // absolute names pass through
    void write_file(std::string_view name, std::string_view content, mode_t mode = 0644);
    std::string read_file(std::string_view name) const;
    void make_dir(std::string_view name, mode_t mode = 0755);

    // --- The program. One start per Harness. start() returns once the
    // program has been executed; it throws when it could not be (no such
    // file, a redirection that cannot be opened).
    void start(const Launch& launch,
               std::source_location where = std::source_location::current());
    pid_t pid() const { return pid_; }

    // Bytes typed at the terminal (through the line discipline, so Ctrl-C
    // raises SIGINT when the program has ISIG on).
    void send(std::string_view bytes,
              std::source_location where = std::source_location::current());
    // Types each step once the program waits for its key: for every step,
    // wait_for_key_read() then send(step).
    void press(const std::vector<std::string>& steps,
               std::source_location where = std::source_location::current());
    // The terminal takes a new size (TIOCSWINSZ, which sends the program
    // SIGWINCH) once what the program wrote so far is drawn at the old one.
    void resize(int rows, int columns, std::source_location where = std::source_location::current());
    int rows() const { return rows_; }
    int columns() const { return columns_; }
    // A signal to the program itself (kill(2)).
    void send_signal(int signal, std::source_location where = std::source_location::current());
    // More bytes for a piped standard input (Launch::stdin_stays_open), and
    // its end of file.
    void feed_stdin(std::string_view bytes);
    void close_stdin();

    // --- Waits. Each returns once the condition holds and every byte the
    // program wrote has been read from the terminal; it throws HarnessError
    // after the timeout (20 s unless changed) and when the condition can no
    // longer come true.

    // The program is asleep in read(2) on fd 0, which is the terminal, with
    // no typed byte left unread. A poll for the rest of an escape sequence,
    // or a read with a timeout (VMIN 0), does not count.
    void wait_for_key_read(std::source_location where = std::source_location::current());
    // The program is asleep in poll(2) (the wait for the rest of an escape
    // sequence), with no typed byte left unread.
    void wait_for_key_poll(std::source_location where = std::source_location::current());
    // The program sleeps in poll(2) as it does while it follows its input,
    // with no typed byte left unread and nothing left in its piped input
    // (when that is a pipe of the harness's), and a row of the screen holds
    // the text (any screen when it is empty). A file appended to is taken
    // in at the program's next look, so a test waits for what that shows.
    void wait_for_follow(std::string_view shown = {},
                         std::source_location where = std::source_location::current());
    // The same, with a timeout of more than longer_than_ms milliseconds (read
    // from poll's arguments in /proc): a later stage of a wait that began
    // with shorter ones, so that what is sent now arrives after those.
    void wait_for_key_poll_over(int longer_than_ms,
                                std::source_location where = std::source_location::current());
    // As wait_for_key_read(), or the program has ended: returns its status
    // then, nullopt when it waits for a key.
    std::optional<ExitStatus> wait_for_key_read_or_exit(
        std::source_location where = std::source_location::current());
    // Some process of the program's terminal session other than the program
    // (a command it runs, say) is asleep reading the terminal on any fd, with
    // no typed byte left unread. Returns that process.
    pid_t wait_for_tty_read(std::source_location where = std::source_location::current());
    // The given process of the session is asleep reading the terminal.
    void wait_for_tty_read(pid_t process,
                           std::source_location where = std::source_location::current());
    // The program is asleep in read(2) on a descriptor open on the named file
    // (a FIFO that holds nothing yet, say).
    void wait_for_file_read(std::string_view name,
                            std::source_location where = std::source_location::current());
    // The program is asleep in read(2) on a pipe: its piped input, once the
    // pipe holds nothing more.
    void wait_for_pipe_read(std::source_location where = std::source_location::current());
    // The program has read at least this many bytes in all (see bytes_read),
    // for a long read that has no end to wait for.
    void wait_for_bytes_read(std::int64_t total,
                             std::source_location where = std::source_location::current());
    // The program is stopped (SIGTSTP, SIGSTOP...).
    void wait_for_stopped(std::source_location where = std::source_location::current());
    // Some row of the screen holds the text (a note the program writes while
    // it works, say).
    void wait_for_text(std::string_view text,
                       std::source_location where = std::source_location::current());
    // The program is asleep in write(2) on fd 1 because the terminal holds
    // all the output it can take: this wait reads none of it (the next wait
    // that pumps does).
    void wait_for_blocked_write(std::source_location where = std::source_location::current());
    // The program has ended; its status.
    ExitStatus wait_for_exit(std::source_location where = std::source_location::current());
    void set_timeout(std::chrono::milliseconds timeout) { timeout_ = timeout; }

    // --- Bytes read from the terminal, as of the last wait. output() is raw:
    // "\r\n" where the program wrote "\n" (see as_written). The program's
    // standard output and standard error share the terminal and appear in
    // the order they were written; so does anything the terminal echoed.
    // The switches of the terminal's bracketed paste mode (ESC [ ? 2004 h
    // and ESC [ ? 2004 l, which leaf writes to fd 0 whenever it sets or gives
    // back its key modes) are left out of every byte view, each whole one
    // wherever it stands; bracketed_paste() and paste_mode_switches() tell
    // them. The emulator sees every byte.
    const std::string& output() const { return output_; }
    void mark() { mark_ = output_.size(); }
    std::string output_since_mark() const { return output_.substr(mark_); }
    // The same with the terminal's "\n" translation undone: what the program
    // wrote.
    std::string written() const { return as_written(output_); }
    std::string written_since_mark() const { return as_written(output_since_mark()); }

    // --- The screen as rendered by the terminal emulator (UTF-8, like the
    // terminals leaf runs on). Rows and columns count from 0.
    std::string row(int row) const;            // trailing blanks trimmed
    std::vector<std::string> screen() const;   // all rows, trimmed
    // The rows up to the last one that is not blank, trimmed.
    std::vector<std::string> used_rows() const;
    // The rows up to the last one that is not blank, each ended by "\n": for
    // readable comparisons of a whole screen.
    std::string screen_text() const;
    std::string cell(int row, int col) const;  // " " for an empty cell
    bool standout(int row, int col) const;     // reverse video
    CellLook look(int row, int col) const;
    // The text of the row's reverse-video cells, left to right, blanks kept.
    std::string standout_text(int row) const;
    // After a character in the last column the cursor stays there, with the
    // wrap pending until the next character (as on xterm).
    Position cursor() const;
    int bells() const { return events_.bells; }  // 07h bytes rendered
    // Rows that scrolled off the top, oldest first, trimmed.
    const std::vector<std::string>& scrollback() const { return events_.scrollback; }
    // The window title the program set, and how often.
    const std::string& title() const { return events_.title; }
    int title_changes() const { return events_.title_changes; }
    // What the terminal would have answered the program (a device status
    // report, say): written to nobody, kept here.
    const std::string& terminal_replies() const { return replies_; }

    // --- The terminal's bracketed paste mode as the program last switched it
    // (off until it does), and every switch in order: 'h' for on, 'l' for
    // off ("hl" for a program that set its key modes once and gave them
    // back).
    bool bracketed_paste() const { return !paste_switches_.empty() && paste_switches_.back() == 'h'; }
    const std::string& paste_mode_switches() const { return paste_switches_; }

    // --- Terminal modes. initial_modes() were recorded before the program
    // started (what it saw at start); modes() are the current ones.
    const Modes& initial_modes() const { return initial_modes_; }
    Modes modes() const;

    // --- Bytes typed at the terminal that nobody has read yet.
    int typed_unread() const;

    // --- What the program has read: every byte of its read(2) calls on any
    // descriptor (files, pipes, the terminal), as /proc/PID/io counts them.
    std::int64_t bytes_read() const;

private:
    enum class Wanted {
        key_read,
        key_read_or_exit,
        tty_read_any,
        tty_read_pid,
        file_read,
        pipe_read,
        bytes_read,
        screen_text,
        stopped,
        exit,
        key_poll,
        follow,
        key_poll_over,
    };
    // What a wait waits for, with the process, file or count it names.
    struct Goal {
        Wanted wanted;
        pid_t process = 0;       // tty_read_pid
        std::string file = {};   // file_read: the full name
        std::int64_t bytes = 0;  // bytes_read
        std::string text = {};   // follow, screen_text: what a row shows
        int longer_than_ms = -1; // key_poll_over
    };

    void wait(const Goal& goal, std::source_location where);
    bool condition_holds(const Goal& goal);
    std::string describe(const Goal& goal) const;
    bool reading_tty(pid_t process, bool key_fd_only);
    // Asleep in poll(2); with longer_than_ms >= 0, with a longer timeout.
    bool polling(pid_t process, int longer_than_ms);
    bool input_pending() const;
    bool stdin_drained() const;
    bool shows(std::string_view text) const;
    void pump();
    void drain_output();
    void take_output(std::string_view bytes);
    void feed_pending_stdin();
    void collect_status();
    [[noreturn]] void fail(const std::string& what, std::source_location where);
    void kill_everything();
    void require_started(std::source_location where) const;

    std::string dir_;
    std::string utf8_pending_;  // output read but not yet given to the emulator
    int rows_;
    int columns_;
    VTerm* vt_ = nullptr;
    std::string replies_;
    int master_ = -1;
    int slave_ = -1;  // held open so that output survives the program's exit
    std::string slave_name_;
    pid_t supervisor_ = -1;  // session leader on the terminal, parent of the program; 0 once reaped
    pid_t session_ = -1;     // the supervisor's pid, which names the session
    pid_t pid_ = -1;
    int status_pipe_ = -1;  // the supervisor reports the program's wait status
    std::optional<ExitStatus> exit_status_;
    int stdin_pipe_ = -1;
    std::string stdin_pending_;
    bool stdin_close_when_fed_ = false;
    std::chrono::milliseconds timeout_{20000};
    Modes initial_modes_;
    std::string output_;
    // The last bytes of output_ that may yet be the start of a paste mode
    // switch: taken again with the next bytes.
    std::size_t unsettled_ = 0;
    std::string paste_switches_;
    std::size_t mark_ = 0;
    ScreenEvents events_;
    pid_t found_reader_ = -1;
};

// Bytes for a failure message: printable ASCII as it is, \r \n \t \e and
// \\ by name, the rest as \xNN.
std::string escape_bytes(std::string_view bytes);

}  // namespace leaf::e2e
