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

void show_prompt(Screen& screen, const PromptText& text) {
    Output& out = screen.out;
    if (screen.prompt_width > 0) erase_prompt(screen);
    if (screen.wrap_pending) {
        // The line above filled the width, and the terminal wraps at the next
        // character: a blank makes it wrap before the standout begins, which
        // would otherwise fill the new row as it scrolls in.
        out.put_text(" \r");
        screen.wrap_pending = false;
    }
    out.put_text(standout_on);
    screen.prompt_width = out.put_text(bell_and_prompt + 1);
    if (text.next_file)
        add_to_prompt_line(screen, "(Next file: %s)", text.next_file);
    else if (text.note)
        add_to_prompt_line(screen, "(%s)", text.note);
    else if (text.percent >= 0)
        add_to_prompt_line(screen, "(%d%%)", text.percent);
    if (text.verbose) add_to_prompt_line(screen, verbose_hint);
    out.put_text(standout_off);
    out.flush();
}

namespace {

// The bytes that erase the whole bottom line: to its start, and the rows
// below the first that a prompt wider than the screen has wrapped onto, each
// erased on the way up, so that the cursor ends at the start of the first.
template <typename Put>
void erase_whole_prompt(const Screen& screen, Put put) {
    put("\r");
    put(erase_sequence);
    for (int rows = (screen.prompt_width - 1) / screen.layout.columns; rows > 0; --rows) {
        put(cursor_up_sequence);
        put(erase_sequence);
    }
}

}  // namespace

void erase_from(Screen& screen, int16_t column) {
    if (screen.prompt_width == 0) return;
    screen.wrap_pending = false;
    if (column == 0)
        erase_whole_prompt(screen, [&](const char* part) { screen.out.put_text(part); });
    else
        screen.out.put_text(erase_sequence);
    screen.prompt_width = 0;
}

void erase_prompt(Screen& screen) { erase_from(screen, 0); }

void erase_cursor_row(Screen& screen) {
    screen.out.put_char('\r');
    screen.out.put_text(erase_sequence);
    screen.prompt_width = 0;
}

void show_message(Screen& screen, const char* message) {
    erase_prompt(screen);
    screen.prompt_width = text_length(message);
    screen.out.put_text(standout_on);
    screen.out.put_text(message);
    screen.out.put_text(standout_off);
    screen.out.flush();
}

void show_error(Screen& screen, const char* message) {
    show_message(screen, message);
    screen.message_shown = true;
    throw Restart{};
}

void begin_prompt_line(Screen& screen, uint8_t prompt_character) {
    erase_prompt(screen);
    screen.out.put_char(prompt_character);
    screen.prompt_width = 1;
    screen.out.flush();
}

void restart_prompt_line(Screen& screen, uint8_t prompt_character) {
    screen.out.put_char('\r');
    screen.out.put_char(prompt_character);
    erase_from(screen, 1);
    screen.prompt_width = 1;
    screen.out.flush();
}

int64_t echo_typed(Screen& screen, const uint8_t* text, int64_t from, int64_t n) {
    const int64_t end = from + complete_prefix(text + from, n - from);
    const int64_t columns = show_name(text + from, end - from, [](const char* bytes, int64_t k) {
        write_console(bytes, k);
    });
    screen.prompt_width = static_cast<int16_t>(screen.prompt_width + columns);
    return end;
}

void unecho(Screen& screen, int64_t columns) {
    for (; columns > 0; --columns) {
        write_console(echo_backspace, sizeof echo_backspace - 1);
        --screen.prompt_width;
    }
}

void end_prompt_line(Screen& screen) {
    write_console(line_end, sizeof line_end - 1);
    screen.prompt_width = 0;
}

void prepare_exit_erase(const Screen& screen, int status) {
    char text[exit_text_capacity];
    int n = 0;
    if (screen.prompt_width > 0) {
        erase_whole_prompt(screen, [&](const char* part) {
            for (const char* p = part; *p && n < exit_text_capacity; ++p) text[n++] = *p;
        });
    }
    prepare_exit(text, n, status);
}

void write_quit(Screen& screen) {
    if (screen.prompt_width > 0) {
        erase_prompt(screen);
        screen.out.flush();
    } else {
        write_console(line_end, sizeof line_end - 1);
    }
    // Quit in the middle of a screenful: the colours the text set end too.
    if (screen.text_colours) write_fd(output_fd, standout_off, sizeof standout_off - 1);
}

}  // namespace leaf
