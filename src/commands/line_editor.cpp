#include "commands/line_editor.h"

#include "commands/command_reader.h"
#include "screen/output.h"
#include "startup/pager_state.h"

namespace leaf {

namespace {

constexpr uint8_t key_backspace = 0x08;
constexpr uint8_t key_escape = 0x1b;
constexpr uint8_t key_delete = 0x7f;

// The echoed backspace, the caret of a control character and the message
// share one string.
constexpr char backspace_caret_message[] = "\b^Line too long";
constexpr const char* echo_backspace = backspace_caret_message;
constexpr char caret = backspace_caret_message[1];
constexpr const char* too_long_message = backspace_caret_message + 2;

// Control characters and DEL are shown in two columns.
bool shown_wide(uint8_t c) { return (c < 0x20 && c != '\n') || c == key_delete; }

void back_one_column() {
    --state.prompt_width;
    write_error(echo_backspace, 1);
}

}  // namespace

void echo_char(uint8_t c) {
    char shown[2];
    int length = 0;
    if (c == key_delete) {
        shown[length++] = caret;
        shown[length++] = '?';
    } else if (c < 0x20 && c != '\n' && c != key_escape) {
        shown[length++] = caret;
        shown[length++] = static_cast<char>(c + 0x40);
    } else {
        shown[length++] = static_cast<char>(c);
    }
    write_error(shown, length);
    state.prompt_width = static_cast<int16_t>(state.prompt_width + length);
}

void read_prompt_line(uint8_t* buffer, int16_t limit, uint8_t prompt_character) {
    int16_t p = 0;
    int backslashes = 0;  // typed in a row just before the current key
    while (p < limit) {
        uint8_t c = read_key();
        if (c == 0) {
            // An extended key stores nothing.
            read_key();
            ring_bell();
            continue;
        }
        if (c == '\\') {
            ++backslashes;
        } else if (c == key_backspace && backslashes == 0) {
            if (p == 0) throw Restart{};  // abandon the command; the prompt is drawn again
            --p;
            back_one_column();
            if (shown_wide(buffer[p])) back_one_column();
            continue;
        } else if (c == key_escape && backslashes == 0) {
            // Cancel: the prompt character again on an erased line.
            put_char('\r');
            put_char(prompt_character);
            erase_from(1);
            state.prompt_width = 1;
            p = 0;
            flush_output();
            continue;
        }
        if (backslashes != 0 && (c == key_escape || c == key_backspace)) {
            // The quoting backslash is withdrawn; the key takes its place.
            back_one_column();
            --p;
        }
        if (c != '\\') backslashes = 0;
        buffer[p++] = c;
        if (c == '\n' || c == key_escape) break;
        echo_char(c);
    }
    // Overwrites the key that ended the line, or the last character typed
    // when the limit was reached.
    buffer[--p] = 0;
    if (p >= limit - 1) show_error(too_long_message);
}

}  // namespace leaf
