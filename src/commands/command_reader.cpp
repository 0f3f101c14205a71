#include "commands/command_reader.h"

#include "commands/colon.h"
#include "commands/help.h"
#include "commands/line_editor.h"
#include "commands/search.h"
#include "commands/shell.h"
#include "input/input_stream.h"
#include "platform/system.h"
#include "platform/terminal.h"
#include "screen/output.h"
#include "screen/screen.h"
#include "startup/pager_state.h"
#include "startup/startup.h"

namespace leaf {

namespace {

constexpr uint8_t key_escape = 0x1b;
constexpr uint8_t key_backspace = 0x08;
constexpr uint8_t key_ctrl_d = 0x04;
constexpr uint8_t key_ctrl_l = 0x0c;
constexpr uint8_t extended_bit = 0x80;

// How long a byte after ESC may take to count as part of an escape sequence.
constexpr int escape_wait_ms = 100;

// A raw NUL from the terminal (Ctrl-@) is the PC's extended key 03h, so that
// it is never taken as the start of a scan code.
constexpr uint8_t scan_ctrl_at = 0x03;
// Any sequence that names no key of the table.
constexpr uint8_t scan_unknown = 0x00;

// What a command gives read_command: a line count (any 16-bit value, since
// page lengths from option digits may wrap), or one of these.
using Outcome = int32_t;
constexpr Outcome stay = -100000;
constexpr Outcome left_at_end = -100001;  // a skip met the end: leave, without the carriage return

KeyDecoder console_decoder;

int console_source(int timeout_ms, void*) {
    int c = console_read_byte(timeout_ms);
    // Nothing more can be typed: end as the break key would.
    if (c == console_closed) quit_pager();
    return c;
}

struct SequenceKey {
    const char* sequence;  // the bytes after ESC
    uint8_t scan;
};

// Sequences of xterm, the Linux console and VT100-style terminals.
constexpr SequenceKey sequence_keys[] = {
    {"[A", 0x48}, {"[B", 0x50}, {"[C", 0x4d}, {"[D", 0x4b},
    {"OA", 0x48}, {"OB", 0x50}, {"OC", 0x4d}, {"OD", 0x4b},
    {"[H", 0x47}, {"[F", 0x4f}, {"OH", 0x47}, {"OF", 0x4f},
    {"[1~", 0x47}, {"[7~", 0x47}, {"[4~", 0x4f}, {"[8~", 0x4f},
    {"[5~", 0x49}, {"[6~", 0x51}, {"[2~", 0x52}, {"[3~", 0x53},
    {"OP", 0x3b}, {"OQ", 0x3c}, {"OR", 0x3d}, {"OS", 0x3e},
    {"[11~", 0x3b}, {"[12~", 0x3c}, {"[13~", 0x3d}, {"[14~", 0x3e},
    {"[[A", 0x3b}, {"[[B", 0x3c}, {"[[C", 0x3d}, {"[[D", 0x3e}, {"[[E", 0x3f},
    {"[15~", 0x3f}, {"[17~", 0x40}, {"[18~", 0x41}, {"[19~", 0x42},
    {"[20~", 0x43}, {"[21~", 0x44},
};

bool is_final_byte(int c) { return c >= 0x40 && c <= 0x7e; }

uint8_t scan_code_of(const char* sequence, int length) {
    for (const SequenceKey& key : sequence_keys) {
        int i = 0;
        while (i < length && key.sequence[i] == sequence[i]) ++i;
        if (i == length && key.sequence[i] == '\0') return key.scan;
    }
    return scan_unknown;
}

// Reads the rest of a sequence begun by ESC and its introducer ('[' or 'O')
// and gives its scan code. The whole sequence is consumed, however long.
uint8_t decode_sequence(int introducer, ByteSource source, void* context) {
    constexpr int kept = 8;
    char sequence[kept];
    int length = 0;
    sequence[length++] = static_cast<char>(introducer);
    bool first = true;
    for (;;) {
        int c = source(escape_wait_ms, context);
        if (c < 0) return scan_unknown;  // cut short: the part read is dropped
        if (length < kept) sequence[length] = static_cast<char>(c);
        ++length;
        // ESC O takes one byte; ESC [ ends at its final byte, except that the
        // Linux console's function keys are ESC [ [ and a letter.
        if (introducer == 'O') break;
        if (first && c == '[') {
            first = false;
            continue;
        }
        first = false;
        if (is_final_byte(c)) break;
    }
    return length <= kept ? scan_code_of(sequence, length) : scan_unknown;
}

}  // namespace

uint8_t decode_key(KeyDecoder& decoder, ByteSource source, void* context) {
    if (decoder.pending >= 0) {
        auto scan = static_cast<uint8_t>(decoder.pending);
        decoder.pending = -1;
        return scan;
    }
    int c;
    if (decoder.held >= 0) {
        c = decoder.held;
        decoder.held = -1;
    } else {
        do c = source(-1, context);
        while (c < 0);
    }
    if (c == 0) {
        decoder.pending = scan_ctrl_at;
        return 0;
    }
    if (c != key_escape) return static_cast<uint8_t>(c);

    int next = source(escape_wait_ms, context);
    if (next < 0) return key_escape;  // a lone ESC
    if (next != '[' && next != 'O') {
        decoder.held = next;  // ESC, then an ordinary key
        return key_escape;
    }
    decoder.pending = decode_sequence(next, source, context);
    return 0;
}

uint8_t read_key() {
    bool scan_code = console_decoder.pending >= 0;
    uint8_t key = decode_key(console_decoder, console_source, nullptr);
    if (scan_code) return key;
    if (key == '\r') return '\n';
    // The terminal's erase key (DEL on most) is the Backspace of the commands.
    if (key == console_erase_key()) return key_backspace;
    return key;
}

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

namespace {

int16_t saturate(int64_t value) {
    return value > count_limit ? count_limit : static_cast<int16_t>(value);
}

void reposition(InputStream& stream, const TextPosition& position) {
    seek_input(stream, position.offset);
    state.read_offset = position.offset;
    state.current_line = position.line;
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
    return state.page_lines;
}

Outcome show_line_number() {
    erase_prompt();
    state.prompt_width = put_decimal(state.current_line);
    flush_output();
    return stay;
}

Outcome redraw_command(InputStream& stream) {
    if (state.input_is_pipe) {
        ring_bell();
        return stay;
    }
    clear_screen();
    reposition(stream, state.screen_start);
    return state.page_lines;
}

Outcome back_command(InputStream& stream) {
    if (state.input_is_pipe) {
        ring_bell();
        return stay;
    }
    erase_prompt();
    put_text("\n***Back***\n\n");
    reposition(stream, state.search_mark);
    return state.page_lines;
}

// / reads a pattern on the prompt line; n, and a dot after / or n, search
// again for the previous one.
Outcome search_command(int16_t count, InputStream& stream) {
    constexpr int16_t pattern_limit = 78;  // 76 characters; the line editor needs two more
    uint8_t pattern[pattern_limit + 2];
    const int16_t n = count ? count : 1;
    erase_prompt();
    put_text("/");
    state.prompt_width = 1;
    flush_output();
    if (state.repeating) {
        write_error("\r");
        search_forward(nullptr, stream, n);
    } else {
        read_prompt_line(pattern, pattern_limit, '/');
        write_error("\r");
        search_forward(pattern, stream, n);
    }
    return state.page_lines;
}

Outcome shell_command_key(const char* file_name) {
    shell_escape(file_name);
    return stay;
}

Outcome help_command(const char* file_name) {
    show_help(file_name);
    return stay;
}

Outcome colon_command_key(const char* file_name, uint8_t letter, int16_t count) {
    int16_t result = colon_command(file_name, letter, count);
    return result < 0 ? stay : result;
}

Outcome carry_out(uint8_t key, int16_t count, uint8_t colon_letter, const char* file_name,
                  InputStream& stream) {
    switch (key) {
    case ' ':
        return count ? count : state.page_lines;
    case 'z':
        if (count) state.page_lines = count;
        return state.page_lines;
    case '\n':
        if (!count) return 1;
        state.page_lines = count;
        return count;
    case 'd':
    case key_ctrl_d:
        if (count) state.scroll_lines = count;
        return state.scroll_lines;
    case 's':
        return skip_command(count, false, stream);
    case 'f':
        return skip_command(count, true, stream);
    case 'q':
        quit_pager();
    case '=':
        return show_line_number();
    case key_ctrl_l:
        return redraw_command(stream);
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
        return colon_command_key(file_name, colon_letter, count);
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
    else
        show_prompt(file_name);

    for (;;) {
        uint8_t key = 0;
        int16_t count = read_count(key);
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
        Outcome result = carry_out(key, count, colon_letter, file_name, stream);
        if (result == stay) continue;
        if (result == left_at_end) return 0;
        // A prompt wider than the screen is erased here, rows and all; a
        // narrower one is left for the next line to cover.
        if (state.prompt_width > state.screen_columns) erase_prompt();
        put_char('\r');
        return static_cast<int16_t>(result);
    }
}

}  // namespace leaf
