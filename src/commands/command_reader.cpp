#include "commands/command_reader.h"

#include "commands/colon.h"
#include "commands/help.h"
#include "commands/keys.h"
#include "commands/line_editor.h"
#include "commands/moving.h"
#include "commands/outcome.h"
#include "commands/search.h"
#include "commands/shell.h"
#include "input/input_stream.h"
#include "platform/system.h"
#include "screen/prompt_line.h"
#include "startup/pager_state.h"

namespace leaf {

namespace {

// An optional decimal count (ESC discards it) and the command key, extended
// keys as scan code | 80h; the key is stored in last_key and in key.
int16_t read_count(uint8_t& key) {
    int16_t count = 0;
    for (;;) {
        uint8_t k = read_key();
        if (k == 0) k = static_cast<uint8_t>(read_key() | extended_bit);
        state.last_key = k;
        if (k >= '0' && k <= '9') {
            int32_t value = count * 10 + (k - '0');
            count = value > count_limit ? count_limit : static_cast<int16_t>(value);
            continue;
        }
        if (k == key_escape) {
            count = 0;
            continue;
        }
        key = k;
        return count;
    }
}

// Told once, in place of a prompt, when a piped input could not be kept.
constexpr char keep_lost_message[] = "Can't keep the input: no going back";

int16_t saturate(int64_t value) {
    return value > count_limit ? count_limit : static_cast<int16_t>(value);
}

Outcome skip_command(int16_t count, bool pages, InputStream& stream) {
    int16_t n = count ? count : 1;
    if (pages) n = saturate(int64_t{n} * state.page_lines);
    put_char('\r');
    erase_from(0);
    format_message("\n...skipping %d line", n);
    put_text(n > 1 ? "s\n\n" : "\n\n");
    int64_t before = state.current_line;
    skip_lines(n, stream);
    if (n > 0 && state.current_line - before < n) return left_at_end;
    return show(state.page_lines);
}

Outcome show_line_number() {
    show_on_prompt_line("%d", state.current_line);
    return stay;
}

Outcome back_command(InputStream& stream) {
    if (!stream.can_go_back()) {
        ring_bell();
        return stay;
    }
    erase_prompt();
    put_text("\n***Back***\n\n");
    seek_input(stream, state.search_mark);
    return show(state.page_lines);
}

// / reads a pattern on the prompt line; n, and a dot after / or n, search
// again for the previous one.
Outcome search_command(int16_t count, InputStream& stream) {
    constexpr int16_t pattern_limit = 78;  // 76 characters; the line editor needs two more
    uint8_t pattern[pattern_limit + 2];
    const int16_t n = count ? count : 1;
    begin_prompt_line('/');
    if (state.repeating) {
        write_error("\r");
        search_forward(nullptr, stream, n);
    } else {
        read_prompt_line(pattern, pattern_limit, '/');
        write_error("\r");
        search_forward(pattern, stream, n);
    }
    return show(state.page_lines);
}

Outcome shell_command_key(const char* file_name) {
    shell_escape(file_name);
    return stay;
}

Outcome help_command(const char* file_name) {
    show_help(file_name);
    return stay;
}

Outcome carry_out(uint8_t key, int16_t count, uint8_t colon_letter, const char* file_name,
                  InputStream& stream) {
    switch (key) {
    case ' ':
    case key_page_down:
        return show(count ? count : state.page_lines);
    case 'z':
        if (count) {
            state.page_lines = count;
            state.page_lines_set = 1;
        }
        return show(state.page_lines);
    case '\n':
    case key_down:
        if (!count) return show(1);
        state.page_lines = count;
        state.page_lines_set = 1;
        return show(count);
    case 'd':
    case key_ctrl_d:
        if (count) {
            state.scroll_lines = count;
            state.scroll_lines_set = 1;
        }
        return show(state.scroll_lines);
    case 's':
        return skip_command(count, false, stream);
    case 'f':
        return skip_command(count, true, stream);
    case 'q':
        quit_pager();
    case '=':
        return show_line_number();
    case key_ctrl_l:
        return redraw_screen(stream);
    case 'b':
    case key_page_up:
        return move_back(stream, count ? count : state.page_lines);
    case key_up:
        return move_back(stream, 1);
    case key_home:
        return move_to_start(stream);
    case key_end:
        return move_to_end(stream);
    case '\'':
        return back_command(stream);
    case 'n':
        ++state.repeating;
        return search_command(count, stream);
    case '/':
        return search_command(count, stream);
    case '!':
        return shell_command_key(file_name);
    case 'h':
        return help_command(file_name);
    case ':':
        return colon_command(file_name, colon_letter, count, stream);
    default:
        ring_bell();
        return stay;
    }
}

// A file that has grown since it was opened (a log being written) is measured
// again once it has been read past its old end, so that the prompt's
// percentage stays a share of what is there.
void measure_again_if_grown(InputStream& stream) {
    if (state.input_is_pipe || state.input_size <= 0 || state.read_offset <= state.input_size) return;
    FileStatus status;
    if (fd_status(stream.fd(), status) && status.is_regular && status.size > state.input_size)
        state.input_size = status.size;
}

}  // namespace

int16_t read_command(const char* file_name, InputStream& stream) {
    measure_again_if_grown(stream);
    if (state.message_shown)
        state.message_shown = 0;  // the message stays in place of the prompt
    else if (stream.report_keep_loss())
        show_message(keep_lost_message);
    else
        show_prompt(file_name);

    for (;;) {
        uint8_t key = 0;
        int16_t count = read_count(key);
        Outcome result;
        if (key == key_window_changed) {
            // No command of the user's: not recorded for the dot, and a count
            // typed before it is dropped.
            result = redraw_at_new_size(file_name, stream);
        } else {
            if (key >= 'A' && key <= 'Z') key = static_cast<uint8_t>(key - 'A' + 'a');
            uint8_t colon_letter = 0;
            state.repeating = 0;
            if (key == '.') {
                state.repeating = 1;
                key = static_cast<uint8_t>(state.last_command);
                count = state.last_count;
                if (key == ':') colon_letter = static_cast<uint8_t>(state.last_colon_command);
            }
            state.last_command = key;
            state.last_count = count;

            if (key == key_backspace) {
                erase_prompt();
                show_prompt(file_name);
                continue;
            }
            result = carry_out(key, count, colon_letter, file_name, stream);
        }
        if (result.kind == Outcome::Kind::stay) continue;
        if (result.kind == Outcome::Kind::left_at_end) return 0;
        // A prompt wider than the screen is erased here, rows and all; a
        // narrower one is left for the next line to cover.
        if (state.prompt_width > state.screen_columns) erase_prompt();
        put_char('\r');
        return result.lines;
    }
}

}  // namespace leaf
