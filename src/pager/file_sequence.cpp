#include "pager/file_sequence.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "commands/command_reader.h"
#include "commands/search.h"
#include "commands/session.h"
#include "commands/screenful_loop.h"
#include "platform/system.h"
#include "platform/terminal.h"
#include "screen/columns.h"
#include "screen/prompt_line.h"

namespace leaf {

namespace {

constexpr uint8_t form_feed = 0x0c;
constexpr int64_t text_test_length = 128;
constexpr char banner_colons[] = "::::::::::::::";
constexpr char input_is_output_message[] = "input file is output file";
constexpr char standard_input_name[] = "standard input";
constexpr char not_kept_message[] = "can't be read again: it was not kept";

// A named input that cannot seek (a FIFO, the pipe of a <(command)), set
// aside when it is left: named again, it is read from its copy, never opened
// again (a FIFO's open waits for a writer, a pipe's goes on where it was).
// stream is null when there is no copy: it cannot be shown again.
struct SetAside {
    FileStatus status;
    std::unique_ptr<InputStream> stream;
};

// What the sequence keeps from one input to the next.
struct Sequence {
    int32_t lines_to_show = 0;  // lines for the next screenful of a named file
    bool show_banners = false;  // each named file is introduced by a banner
    bool follow = false;        // +F: the first input paged is followed from its end
    std::vector<SetAside> set_aside;  // kept until leaf ends
};

// The first screenful of an input and its commands; with +F, for the first
// input, its end followed instead of that screenful.
Outcome page_input(Session& session, Input& input, int32_t lines, Sequence& sequence) {
    if (!sequence.follow) return show_screen(session, input, lines);
    sequence.follow = false;
    return follow_screen(session, input, lines);
}

// An input named on the command line is not paged: the exit status will
// tell.
bool passed_over(Session& session) {
    session.input_failed = true;
    return false;
}

// The input is the very file that standard output is redirected to: copying
// it would read what the copy writes, without end.
bool is_the_output(const Session& session, const FileStatus& input) {
    if (!session.output_redirected || !input.is_regular) return false;
    FileStatus output;
    return fd_status(output_fd, output) && output.is_regular && output.same_file(input);
}

// Makes sure the stream's buffer holds unread bytes; false at the end.
bool ensure_buffered(InputStream& stream) {
    return stream.buffered_count() > 0 || stream.fill();
}

// Text is 7-bit, or UTF-8: a byte over 127 must belong to a well-formed
// UTF-8 character (one cut off by the end of the tested bytes counts).
bool is_text(const uint8_t* bytes, int64_t count) {
    for (int64_t i = 0; i < count; ++i) {
        if (bytes[i] <= 127) continue;
        int continuations = continuations_after(bytes[i]);
        if (continuations == 0) return false;
        for (int k = 1; k <= continuations && i + 1 < count; ++k) {
            if (bytes[i + 1] < 0x80 || bytes[i + 1] > 0xbf) return false;
            ++i;
        }
    }
    return true;
}

// The first 128 bytes (or the whole file when shorter) must be text; for an
// input of unknown size, whatever its first block holds. The bytes are looked
// at in the stream's buffer, so nothing is consumed and nothing needs a seek.
bool passes_text_test(InputStream& stream, const FileStatus& status) {
    int64_t wanted = status.is_regular ? std::min(status.size, text_test_length) : 0;
    if (wanted == 0 && status.is_regular) return true;
    if (!ensure_buffered(stream)) return !status.is_regular;
    int64_t available = stream.buffered_count();
    if (status.is_regular && available < wanted) return false;  // the file ended early
    int64_t tested = status.is_regular ? wanted : std::min(available, text_test_length);
    return is_text(stream.buffered(), tested);
}

// A read of the input failed: told once, on standard error after what was
// shown, and the exit status tells. What followed is taken as the end.
void report_read_error(Session& session, Reader& reader, const char* name) {
    const int error = reader.stream().take_read_error();
    if (error == 0) return;
    Screen& screen = session.screen;
    // A prompt still standing (End, then q) goes first.
    if (screen.prompt_width > 0) erase_prompt(screen);
    screen.out.flush();
    report_problem(name, error_text(error));
    session.input_failed = true;
}

// An input on standard input that ends before its first byte (/dev/null
// under cron) is no input: the names that follow are paged as if it were
// not there. A read that fails there is reported.
bool is_empty(Session& session, Input& piped) {
    if (ensure_buffered(piped.reader.stream())) return false;
    report_read_error(session, piped.reader, standard_input_name);
    return true;
}

enum class Taken { not_set_aside, taken, refused };

// The named input, when it is one that was set aside: taken back at its
// start, or refused (with its message) when it was not kept.
Taken take_set_aside(Session& session, const char* name, Input& input, Sequence& sequence,
                     bool& formfeed_start) {
    FileStatus status;
    if (!file_status(name, status) || status.is_regular || status.is_directory)
        return Taken::not_set_aside;
    auto entry = std::find_if(sequence.set_aside.begin(), sequence.set_aside.end(),
                              [&](const SetAside& s) { return s.status.same_file(status); });
    if (entry == sequence.set_aside.end()) return Taken::not_set_aside;
    if (!entry->stream) {
        session.screen.out.flush();
        report_problem(name, not_kept_message);
        passed_over(session);
        return Taken::refused;
    }
    const std::unique_ptr<InputStream> stream = std::move(entry->stream);
    sequence.set_aside.erase(entry);
    Reader& reader = input.reader;
    reader.close();
    const bool at_start = reader.resume(*stream);
    input.piped = false;
    input.size = -1;
    input.row_starts.clear();
    if (!at_start) {
        // Set aside only while it could go back: not reached.
        reader.close();
        session.screen.out.flush();
        report_problem(name, not_kept_message);
        passed_over(session);
        return Taken::refused;
    }
    formfeed_start = reader.take_leading_form_feed();
    return Taken::taken;
}

// The named input is done with: closed, or, when it cannot seek, set aside
// with its copy (or as one that was not kept).
void leave_named_input(Input& input, Sequence& sequence) {
    Reader& reader = input.reader;
    SetAside entry;
    if (reader.is_open() && !reader.stream().seekable() && fd_status(reader.fd(), entry.status)) {
        if (reader.can_go_back()) {
            entry.stream = std::make_unique<InputStream>();
            reader.park(*entry.stream);
        }
        sequence.set_aside.push_back(std::move(entry));
    }
    reader.close();
}

void show_banner(Session& session, const char* name, Sequence& sequence) {
    Screen& screen = session.screen;
    screen.out.put_text(banner_colons);
    constexpr int16_t colons = sizeof banner_colons - 1;
    if (screen.prompt_width > colons) erase_from(screen, colons);
    screen.out.format("\n%s\n::::::::::::::\n", name);
    const int32_t most = screen.rows - 4;
    if (sequence.lines_to_show > most) sequence.lines_to_show = most;
}

// The start-up search or skip on the first input. False when the pager is to
// quit (a search that finds nothing in an input that cannot go back).
bool start_up_move(Session& session, Input& input) {
    const Options& options = session.options;
    if (options.pattern_given) return search_forward(session, input, options.initial_pattern, 1);
    if (options.skip_given) input.reader.skip_lines(options.initial_skip);
    return true;
}

Outcome page_piped_input(Session& session, Input& input, Sequence& sequence) {
    Reader& reader = input.reader;
    if (session.output_redirected) {
        FileStatus status;
        if (fd_status(reader.fd(), status) && is_the_output(session, status)) {
            report_problem(standard_input_name, input_is_output_message);
            session.input_failed = true;
            return show(0);
        }
        copy_through(reader, session.screen.out);
        return show(0);
    }
    // Kept as it is read, so that every command that goes back works on it
    // as on a file; when it cannot be kept the first prompt says so.
    reader.keep_for_going_back();
    int c = reader.next();
    if (c == form_feed) {
        clear_screen(session.screen);
    } else {
        reader.unread(c);
        if (session.options.clear_mode) clear_screen(session.screen);
    }
    input.text_start = input.search_mark = reader.position();
    // Restart point before the start-up search: an error there stays on the
    // prompt line and the command reader takes over, showing nothing first.
    int32_t lines = sequence.lines_to_show;
    try {
        if (!start_up_move(session, input)) return quit;
    } catch (const Restart&) {
        lines = 0;
    }
    mark_screen_start(session, input);
    return page_input(session, input, lines, sequence);
}

// The start of a named file: the start-up search or skip on the first input,
// the command reader before any later one. Gives show(0) when nothing of the
// file is to be shown, show(n) with the lines to show, or the pager's end.
Outcome start_named_file(Session& session, Input& input, const char* name,
                         Sequence& sequence) {
    FileList& files = session.files;
    for (;;) {  // restart point
        try {
            if (files.first_file) {
                files.first_file = false;
                if (!start_up_move(session, input)) return quit;
            } else if (!session.output_redirected) {
                const Outcome result = read_command(session, input, name);
                if (result.ends()) return result;
                sequence.lines_to_show = result.kind == Outcome::Kind::show ? result.lines : 0;
            }
            return show(sequence.lines_to_show);
        } catch (const Restart&) {
        }
    }
}

Outcome page_named_file(Session& session, Input& input, const char* name, bool formfeed_start,
                        Sequence& sequence) {
    // The top of the file, for the apostrophe before any search: where its
    // text begins, after a leading form feed (which a seek to 0 would show).
    input.text_start = input.search_mark = input.reader.position();
    const Outcome start = start_named_file(session, input, name, sequence);
    if (start.ends() || start.lines == 0) return start;
    if (session.options.clear_mode || formfeed_start) clear_screen(session.screen);
    if (sequence.show_banners) show_banner(session, name, sequence);
    if (session.output_redirected) {
        copy_through(input.reader, session.screen.out);
        return show(0);
    }
    // Ctrl-L on the first screenful redraws it, wherever the start-up skip
    // or the command before the file left the input.
    mark_screen_start(session, input);
    session.files.inside_file = true;
    const Outcome result = page_input(session, input, sequence.lines_to_show, sequence);
    session.files.inside_file = false;
    return result;
}

}  // namespace

bool open_input_file(Session& session, const char* name, Input& input, bool& formfeed_start) {
    Screen& screen = session.screen;
    FileStatus status;
    if (!file_status(name, status)) {
        screen.out.flush();
        report_error(name);
        return passed_over(session);
    }
    if (status.is_directory) {
        screen.out.format("\n*** %s: directory ***\n\n", name);
        return passed_over(session);
    }
    if (is_the_output(session, status)) {
        screen.out.flush();
        report_problem(name, input_is_output_message);
        return passed_over(session);
    }
    int fd = open_read(name);
    if (fd < 0) {
        // An open that waited (a FIFO without a writer) and was broken off.
        check_break();
        screen.out.flush();
        report_error(name);
        return passed_over(session);
    }
    Reader& reader = input.reader;
    reader.begin(fd);
    input.piped = false;
    input.row_starts.clear();
    // An input that cannot seek (a FIFO) is kept as it is read, as piped
    // input is; a copy reads it once.
    if (!session.output_redirected) reader.keep_for_going_back();
    if (!passes_text_test(reader.stream(), status)) {
        // A read that failed tells nothing of the text.
        if (const int error = reader.stream().take_read_error()) {
            screen.out.flush();
            report_problem(name, error_text(error));
        } else {
            screen.out.format("\n******** %s: Not a text file ********\n\n", name);
        }
        reader.close();
        return passed_over(session);
    }
    formfeed_start = reader.take_leading_form_feed();
    input.size = status.known_size();
    return true;
}

Outcome run_file_sequence(Session& session, Input& piped, Input& file) {
    FileList& files = session.files;
    Sequence sequence;
    sequence.lines_to_show = session.pages.page_lines;
    sequence.show_banners = files.count >= 2;
    sequence.follow = session.options.follow;
    if (piped.piped && !is_empty(session, piped)) {
        const Outcome result = page_piped_input(session, piped, sequence);
        report_read_error(session, piped.reader, standard_input_name);
        if (result.ends()) return result;
        sequence.show_banners = true;
        files.first_file = false;
    }
    piped.piped = false;
    while (files.index < files.count) {
        const char* name = files.names[files.index];
        bool formfeed_start = false;
        const Taken taken = take_set_aside(session, name, file, sequence, formfeed_start);
        const bool opened =
            taken == Taken::taken ||
            (taken == Taken::not_set_aside && open_input_file(session, name, file, formfeed_start));
        if (opened) {
            Outcome result = show(0);
            try {
                result = page_named_file(session, file, name, formfeed_start, sequence);
            } catch (const Restart&) {
                // restart point after the file: go on with closing it
            }
            report_read_error(session, file.reader, name);
            if (result.ends()) return result;
            session.screen.out.flush();
            leave_named_input(file, sequence);
            file.search_mark = {};
            file.screen_start = {};
            file.text_start = {};
        }
        ++files.index;
        files.first_file = false;
    }
    session.screen.out.flush();
    return show(0);
}

}  // namespace leaf
