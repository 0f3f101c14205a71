#include "commands/keys.h"

#include "platform/terminal.h"
#include "screen/prompt_line.h"
#include "startup/screen_size.h"

namespace leaf {

namespace {

// How long a byte after ESC may take to count as part of an escape sequence.
constexpr int escape_wait_ms = 100;

// A raw NUL from the terminal (Ctrl-@) is the extended key 03h, so that
// it is never taken as the start of a scan code.
constexpr uint8_t scan_ctrl_at = 0x03;
// Any sequence that names no key of the table.
constexpr uint8_t scan_unknown = 0x00;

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
        while (c < 0 && c != window_changed);
        if (c == window_changed) {
            decoder.pending = scan_window_changed;
            return 0;
        }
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
    // A signal that ends the pager while it waits erases the prompt first.
    prepare_exit_erase();
    uint8_t key = decode_key(console_decoder, console_source, nullptr);
    if (scan_code) return key;
    if (key == 0 && console_decoder.pending == scan_window_changed) follow_console_size();
    if (key == '\r') return '\n';
    // The terminal's erase key (DEL on most) is the Backspace of the commands.
    if (key == console_erase_key()) return key_backspace;
    return key;
}


}  // namespace leaf
