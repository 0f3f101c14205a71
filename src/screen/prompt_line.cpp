#include "screen/prompt_line.h"

#include "platform/system.h"
#include "platform/terminal.h"
#include "screen/columns.h"

namespace leaf {

namespace {

constexpr char verbose_hint[] = "[Hit space to continue, Control C to abort]";
constexpr char echo_backspace[] = "\b";
constexpr char line_end[] = "\n";

}  // namespace

void show_prompt(const char* next_file) {
    if (state.prompt_width > 0) erase_prompt();
    if (state.wrap_pending) {
        // The line above filled the width, and the terminal wraps at the next
        // character: a blank makes it wrap before the standout begins, which
        // would otherwise fill the new row as it scrolls in.
        put_text(" \r");
        state.wrap_pending = 0;
    }
    put_text(standout_on);
    state.prompt_width = put_text(bell_and_prompt + 1);
    if (next_file) {
        add_to_prompt_line("(Next file: %s)", next_file);
    } else if (!state.input_is_pipe && state.input_size > 0) {
        // Inputs of unknown size (pipes, devices) show no percentage.
        int64_t percent = state.read_offset * 100 / state.input_size;
        add_to_prompt_line("(%d%%)", percent);
    }
    if (state.verbose_prompt) add_to_prompt_line(verbose_hint);
    put_text(standout_off);
    flush_output();
}

namespace {

// The bytes that erase the whole bottom line: to its start, and the rows
// below the first that a prompt wider than the screen has wrapped onto, each
// erased on the way up, so that the cursor ends at the start of the first.
template <typename Put>
void erase_whole_prompt(Put put) {
    put("\r");
    put(erase_sequence);
    for (int rows = (state.prompt_width - 1) / state.screen_columns; rows > 0; --rows) {
        put(cursor_up_sequence);
        put(erase_sequence);
    }
}

}  // namespace

void erase_from(int16_t column) {
    if (state.prompt_width == 0) return;
    state.wrap_pending = 0;
    if (column == 0)
        erase_whole_prompt(put_text);
    else
        put_text(erase_sequence);
    state.prompt_width = 0;
}

void erase_prompt() { erase_from(0); }

void erase_cursor_row() {
    put_char('\r');
    put_text(erase_sequence);
    state.prompt_width = 0;
}

void show_message(const char* message) {
    erase_prompt();
    state.prompt_width = text_length(message);
    put_text(standout_on);
    put_text(message);
    put_text(standout_off);
    flush_output();
}

void show_error(const char* message) {
    show_message(message);
    state.message_shown = 1;
    throw Restart{};
}

void begin_prompt_line(uint8_t prompt_character) {
    erase_prompt();
    put_char(prompt_character);
    state.prompt_width = 1;
    flush_output();
}

void restart_prompt_line(uint8_t prompt_character) {
    put_char('\r');
    put_char(prompt_character);
    erase_from(1);
    state.prompt_width = 1;
    flush_output();
}

int64_t echo_typed(const uint8_t* text, int64_t from, int64_t n) {
    const int64_t end = from + complete_prefix(text + from, n - from);
    const int64_t columns = show_name(text + from, end - from, [](const char* bytes, int64_t k) {
        write_error(bytes, k);
    });
    state.prompt_width = static_cast<int16_t>(state.prompt_width + columns);
    return end;
}

void unecho(int64_t columns) {
    for (; columns > 0; --columns) {
        write_error(echo_backspace, sizeof echo_backspace - 1);
        --state.prompt_width;
    }
}

void end_prompt_line() {
    write_error(line_end, sizeof line_end - 1);
    state.prompt_width = 0;
}

void prepare_exit_erase() {
    char text[exit_text_capacity];
    int n = 0;
    if (state.prompt_width > 0) {
        erase_whole_prompt([&](const char* part) {
            for (const char* p = part; *p && n < exit_text_capacity; ++p) text[n++] = *p;
        });
    }
    set_exit_text(text, n);
}

void quit_pager() {
    if (state.prompt_width > 0) {
        erase_prompt();
        flush_output();
    } else {
        write_error(line_end, sizeof line_end - 1);
    }
    // Quit in the middle of a screenful: the colours the text set end too.
    if (state.text_colours) write_fd(output_fd, standout_off, sizeof standout_off - 1);
    exit_process(state.input_failed ? 1 : 0);
}

}  // namespace leaf
