#include "commands/follow.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

#include "commands/keys.h"
#include "commands/screenful_loop.h"
#include "commands/session.h"
#include "platform/system.h"
#include "platform/terminal.h"
#include "screen/display_line.h"
#include "screen/prompt_line.h"
#include "screen/screenful.h"

namespace leaf {

namespace {

// How often a followed file is measured for what has been written to it.
constexpr int size_check_ms = 250;
constexpr char following_note[] = "following";
constexpr char shrank_report[] = "\n...the file shrank: read again from its start\n\n";

// Reads of a pipe return at once while it is followed, so that a line still
// being written never holds the pager in a read (a pipe handed over
// non-blocking already is waited on by the pager too); the mode it had comes
// back however following ends.
class ReadsReturnAtOnce {
public:
    ReadsReturnAtOnce(int fd, bool wanted) : fd_(fd) {
        if (!wanted) return;
        made_nonblocking_ = !is_nonblocking(fd) && set_nonblocking(fd, true);
        marked_ = is_nonblocking(fd);
        if (marked_) let_reads_return_at_once(fd);
    }
    ~ReadsReturnAtOnce() {
        if (marked_) let_reads_return_at_once(-1);
        if (made_nonblocking_) set_nonblocking(fd_, false);
    }
    ReadsReturnAtOnce(const ReadsReturnAtOnce&) = delete;
    ReadsReturnAtOnce& operator=(const ReadsReturnAtOnce&) = delete;

private:
    int fd_;
    bool made_nonblocking_ = false;
    bool marked_ = false;
};

// What the bytes after the reader's position hold.
enum class Ahead {
    nothing,  // no byte that makes a row
    part,     // the start of a row that the end of what is there cuts short
    row,      // a whole row: it ends at a line feed, at the width or full
};

// Looks at the row after the reader's position; the reader stays where it
// stands.
Ahead look_ahead(Reader& reader, const RowLayout& layout, bool swallow_newline) {
    if (!reader.has_pushback()) {
        if (reader.buffered_count() == 0 && !reader.fill()) return Ahead::nothing;
        // Most rows end at a line feed that is buffered already: they are
        // whole without being read twice.
        const uint8_t* bytes = reader.buffered();
        const int64_t count = reader.buffered_count();
        const int64_t from = swallow_newline && bytes[0] == '\n' ? 1 : 0;
        if (std::memchr(bytes + from, '\n', static_cast<size_t>(count - from))) return Ahead::row;
    }
    const TextPosition start = reader.position();
    Row row;
    bool cut_short = false;
    try {
        bool swallow = swallow_newline;
        row = read_display_line(reader, layout, swallow);
        cut_short = reader.at_end();
    } catch (const Interrupted&) {
        reader.seek(start);
        throw;
    }
    reader.seek(start);
    if (row.end_of_input) return Ahead::nothing;
    return cut_short ? Ahead::part : Ahead::row;
}

// How a look at what has arrived ended.
enum class Arrived {
    all,        // every row there is has been shown
    part,       // a row is held back until the rest of its line comes
    cut_short,  // a key, the break key or a window change came first
};

class Follower {
public:
    Follower(Session& session, Input& input, bool regular, int64_t size)
        : session_(session),
          input_(input),
          reader_(input.reader),
          screen_(session.screen),
          regular_(regular),
          watched_fd_(regular ? -1 : input.reader.fd()),
          seen_size_(size) {}

    void run() {
        try {
            draw_end();
            for (;;) {
                if (screen_.prompt_width == 0) show_following_prompt();
                if (!wait_and_take()) break;
            }
        } catch (const Interrupted&) {
            clear_break();
        }
        stop();
    }

private:
    // One wait and what it brought; false when following is to stop.
    bool wait_and_take() {
        prepare_exit_erase(screen_, session_.exit_status());
        if (key_decoded()) return take_key();
        switch (wait_for_key_or_input(watched_fd_, regular_ ? size_check_ms : -1)) {
        case Wake::break_key:
            clear_break();
            return false;
        case Wake::key:
        case Wake::window_changed:
            return take_key();
        case Wake::input:
            last_ = show_arrived();
            return true;
        case Wake::input_closed:
            // Nothing more comes: a last line without a line feed is whole.
            watched_fd_ = -1;
            input_ended_ = true;
            last_ = show_arrived();
            return true;
        case Wake::timeout:
            if (regular_) measure();
            return true;
        }
        return true;
    }

    // The decoder holds a key already (the rest of an escape sequence).
    bool key_decoded() const { return session_.keyboard.has_key(); }

    // A look without a wait, between screenfuls of a burst.
    bool stop_asked() {
        screen_.out.flush();
        return key_decoded() || wait_for_key_or_input(-1, 0) != Wake::timeout;
    }

    // The key that came is taken; a window change (its size taken by the key
    // read) draws the end again, any other key stops following.
    bool take_key() {
        if (read_key(session_) != 0) return false;
        if ((read_key(session_) | extended_bit) != key_window_changed) return false;
        draw_end();
        return true;
    }

    // The last screenful of what the input holds, on a cleared screen; a row
    // that its line's end has not reached yet is held back.
    void draw_end() {
        const RowLayout layout = screen_.layout;
        const TextPosition before = reader_.position();
        TextPosition top;
        try {
            reader_.read_on();
            reader_.seek_towards_end();
            reader_.skip_lines(std::numeric_limits<int64_t>::max());
            const TextPosition end = reader_.position();
            const TextPosition last =
                display_lines_before(reader_, layout, end, 1, input_.text_start);
            reader_.seek(last);
            const bool held = look_ahead(reader_, layout, false) == Ahead::part && !input_ended_;
            top = display_lines_before(reader_, layout, held ? last : end,
                                       session_.pages.page_lines, input_.text_start);
        } catch (const Interrupted&) {
            reader_.seek(before);
            throw;
        }
        clear_screen(screen_);
        reader_.seek(top);
        screen_.swallow_newline = false;
        drawn_ = true;
        last_ = show_arrived();
    }

    // Shows the whole rows that have arrived after the reader's position,
    // looking for a key after each screenful so that a burst can be stopped.
    Arrived show_arrived() {
        const RowLayout layout = screen_.layout;
        const int64_t screenful = std::max(1, session_.pages.page_lines);
        reader_.read_on();
        for (int64_t rows = 0;; ++rows) {
            const TextPosition start = reader_.position();
            try {
                const Ahead ahead = look_ahead(reader_, layout, screen_.swallow_newline);
                if (ahead == Ahead::nothing) return Arrived::all;
                if (ahead == Ahead::part && !input_ended_) return Arrived::part;
                if (rows > 0 && rows % screenful == 0 && stop_asked()) return Arrived::cut_short;
                to_prompt_start();
                screen_.formfeed_pause = 0;
                show_lines(reader_, screen_, 1);
            } catch (const Interrupted&) {
                // The row is shown again, whole, if following goes on.
                reader_.seek(start);
                throw;
            }
        }
    }

    // The next row is written over the prompt from its first column, as
    // after a command; a prompt wider than the screen goes first, rows and
    // all.
    void to_prompt_start() {
        if (screen_.prompt_width == 0) return;
        if (screen_.prompt_width > screen_.layout.columns)
            erase_prompt(screen_);
        else
            screen_.out.put_char('\r');
    }

    // A file: what has been written since the last look is shown; a file that
    // has shrunk is read again from its start.
    void measure() {
        FileStatus status;
        if (!fd_status(reader_.fd(), status)) return;
        input_.size = status.known_size();
        if (status.size == seen_size_) return;
        const bool shrank = status.size < seen_size_;
        seen_size_ = status.size;
        if (shrank) start_again();
        last_ = show_arrived();
    }

    // The text shown so far is gone (the file was cut short, or written
    // afresh): the report, then the file from its first byte.
    void start_again() {
        screen_.out.put_char('\r');
        erase_from(screen_, 0);
        screen_.out.put_text(shrank_report);
        reader_.forget_contents();
        input_.row_starts.clear();
        reader_.seek({});
        input_.text_start = input_.search_mark = {};
        screen_.swallow_newline = false;
    }

    // The long hint is left out: any key stops following.
    void show_following_prompt() {
        PromptText text = prompt_for(session_, input_, nullptr);
        text.note = following_note;
        text.verbose = false;
        show_prompt(screen_, text);
    }

    // Following is over: the input reads on from the rows shown, Ctrl-L draws
    // what the screen shows, and the prompt says END when nothing is left of
    // the last input.
    void stop() {
        const bool at_end = last_ == Arrived::all && (regular_ || input_ended_);
        reader_.read_on();
        // The share the prompt shows is of what the file holds now.
        FileStatus status;
        if (regular_ && fd_status(reader_.fd(), status))
            input_.size = status.known_size();
        if (drawn_) {
            // The top of the screen, for Ctrl-L; a break while it is looked
            // for (a long line) leaves the one known before.
            const TextPosition here = reader_.position();
            try {
                input_.screen_start = display_lines_before(
                    reader_, screen_.layout, here, session_.pages.page_lines, input_.text_start,
                    nullptr, &input_.row_starts);
            } catch (const Interrupted&) {
                clear_break();
            }
            reader_.seek(here);
        }
        session_.waiting_at_end = at_end && waits_at_end(session_, input_);
    }

    Session& session_;
    Input& input_;
    Reader& reader_;
    Screen& screen_;
    const bool regular_;   // a regular file, measured; else a pipe (or a device), waited on
    int watched_fd_;       // the descriptor waited on; -1 for a file, and once a pipe's writers are gone
    int64_t seen_size_;    // a file's size at the last look
    bool input_ended_ = false;  // the pipe's writers are gone
    bool drawn_ = false;        // the screen shows the input's end
    Arrived last_ = Arrived::all;
};

}  // namespace

bool can_follow(const Input& input) { return input.reader.can_go_back(); }

void follow_input(Session& session, Input& input) {
    FileStatus status;
    const bool regular = fd_status(input.reader.fd(), status) && status.is_regular;
    ReadsReturnAtOnce at_once(input.reader.fd(), !regular);
    Follower follower(session, input, regular, status.size);
    follower.run();
}

}  // namespace leaf
