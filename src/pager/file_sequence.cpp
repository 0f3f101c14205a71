#include "pager/file_sequence.h"

#include <algorithm>

#include "commands/command_reader.h"
#include "commands/search.h"
#include "input/input_stream.h"
#include "pager/screenful_loop.h"
#include "platform/system.h"
#include "platform/terminal.h"
#include "screen/columns.h"
#include "screen/prompt_line.h"
#include "startup/pager_state.h"

namespace leaf {

namespace {

constexpr uint8_t form_feed = 0x0c;
constexpr int64_t text_test_length = 128;
constexpr char banner_colons[] = "::::::::::::::";
constexpr char input_is_output_message[] = "input file is output file";
constexpr char standard_input_name[] = "standard input";

// An input named on the command line is not paged: the exit status will
// tell.
bool passed_over() {
    state.input_failed = 1;
    return false;
}

// The input is the very file that standard output is redirected to: copying
// it would read what the copy writes, without end.
bool is_the_output(const FileStatus& input) {
    if (!state.output_redirected || !input.is_regular) return false;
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

// A form feed as the first byte, carriage returns before it aside, is taken
// (with those carriage returns) and reported. Anything else stays unread, so
// that a copy of the file starts at its first byte.
bool take_leading_form_feed(InputStream& stream) {
    if (!ensure_buffered(stream)) return false;
    const uint8_t* bytes = stream.buffered();
    int64_t count = stream.buffered_count();
    int64_t i = 0;
    while (i < count && bytes[i] == '\r') ++i;
    if (i == count || bytes[i] != form_feed) return false;
    advance_input(stream, i + 1, 0);
    return true;
}

void show_banner(const char* name, StartupResults& results) {
    put_text(banner_colons);
    constexpr int16_t colons = sizeof banner_colons - 1;
    if (state.prompt_width > colons) erase_from(colons);
    format_message("\n%s\n::::::::::::::\n", name);
    int16_t most = static_cast<int16_t>(state.screen_rows - 4);
    if (results.lines_to_show > most) results.lines_to_show = most;
}

void page_piped_input(StartupResults& results) {
    InputStream& input = *state.piped_input;
    if (state.output_redirected) {
        FileStatus status;
        if (fd_status(input.fd(), status) && is_the_output(status)) {
            report_problem(standard_input_name, input_is_output_message);
            state.input_failed = 1;
            return;
        }
        copy_through(input);
        return;
    }
    // Kept as it is read, so that every command that goes back works on it
    // as on a file; when it cannot be kept the first prompt says so.
    input.keep_for_going_back();
    int c = next_char(input);
    if (c == form_feed) {
        clear_screen();
    } else {
        unread_char(c, input);
        if (state.clear_mode) clear_screen();
    }
    state.text_start = state.search_mark = current_position();
    // Restart point before the start-up search: an error there stays on the
    // prompt line and the command reader takes over, showing nothing first.
    int16_t lines = results.lines_to_show;
    try {
        if (results.pattern_given)
            search_forward(results.initial_pattern, input, 1);
        else if (results.skip_given)
            skip_lines(results.initial_skip, input);
    } catch (const Restart&) {
        lines = 0;
    }
    state.screen_start = current_position();
    show_screen(input, lines);
}

// The start of a named file: the start-up search or skip on the first input,
// the command reader before any later one. False when nothing of the file is
// to be shown.
bool start_named_file(const char* name, StartupResults& results, InputStream& file_stream) {
    for (;;) {  // restart point
        try {
            if (state.first_file) {
                state.first_file = 0;
                if (results.pattern_given)
                    search_forward(results.initial_pattern, file_stream, 1);
                else if (results.skip_given)
                    skip_lines(results.initial_skip, file_stream);
            } else if (!state.output_redirected) {
                results.lines_to_show = read_command(name, file_stream);
            }
            return results.lines_to_show != 0;
        } catch (const Restart&) {
        }
    }
}

void page_named_file(const char* name, bool formfeed_start, StartupResults& results,
                     InputStream& file_stream) {
    // The top of the file, for the apostrophe before any search: where its
    // text begins, after a leading form feed (which a seek to 0 would show).
    state.text_start = state.search_mark = current_position();
    if (start_named_file(name, results, file_stream)) {
        if (state.clear_mode || formfeed_start) clear_screen();
        if (results.show_banners) show_banner(name, results);
        if (state.output_redirected) {
            copy_through(file_stream);
        } else {
            // Ctrl-L on the first screenful redraws it, wherever the start-up
            // skip or the command before the file left the input.
            state.screen_start = current_position();
            state.inside_file = 1;
            show_screen(file_stream, results.lines_to_show);
            state.inside_file = 0;
        }
    }
}

}  // namespace

bool open_input_file(const char* name, InputStream& stream, bool& formfeed_start) {
    FileStatus status;
    if (!file_status(name, status)) {
        flush_output();
        report_error(name);
        return passed_over();
    }
    if (status.is_directory) {
        format_message("\n*** %s: directory ***\n\n", name);
        return passed_over();
    }
    if (is_the_output(status)) {
        flush_output();
        report_problem(name, input_is_output_message);
        return passed_over();
    }
    int fd = open_read(name);
    if (fd < 0) {
        flush_output();
        report_error(name);
        return passed_over();
    }
    begin_input(stream, fd);
    // An input that cannot seek (a FIFO) is kept as it is read, as piped
    // input is; a copy reads it once.
    if (!state.output_redirected) stream.keep_for_going_back();
    if (!passes_text_test(stream, status)) {
        format_message("\n******** %s: Not a text file ********\n\n", name);
        stream.close();
        return passed_over();
    }
    formfeed_start = take_leading_form_feed(stream);
    state.input_size = status.is_regular && status.size > 0 ? status.size : -1;
    return true;
}

void run_file_sequence(StartupResults& results, InputStream& file_stream) {
    if (state.input_is_pipe) {
        page_piped_input(results);
        results.show_banners = 1;
        state.first_file = 0;
        state.input_is_pipe = 0;
    }
    while (state.file_index < state.file_count) {
        const char* name = state.file_names[state.file_index];
        bool formfeed_start = false;
        if (open_input_file(name, file_stream, formfeed_start)) {
            try {
                page_named_file(name, formfeed_start, results, file_stream);
            } catch (const Restart&) {
                // restart point after the file: go on with closing it
            }
            flush_output();
            file_stream.close();
            state.search_mark = {};
            state.screen_start = {};
            state.text_start = {};
        }
        ++state.file_index;
        state.first_file = 0;
    }
    flush_output();
    exit_process(state.input_failed ? 1 : 0);
}

}  // namespace leaf
