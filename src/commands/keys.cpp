#include "commands/keys.h"

#include "commands/session.h"
#include "platform/terminal.h"
#include "screen/prompt_line.h"

namespace leaf {

namespace {

// A raw NUL from the terminal (Ctrl-@) is the extended key 03h, so that
// it is never taken as the start of a scan code.
constexpr uint8_t scan_ctrl_at = 0x03;

constexpr int bell_byte = 0x07;
// CAN and SUB cancel a sequence under way; they go with it.
constexpr int cancel_byte = 0x18;
constexpr int substitute_byte = 0x1a;

int console_source(int timeout_ms, void*) { return console_read_byte(timeout_ms); }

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

// The byte classes of a control sequence: parameters (digits, ; : < = > ?),
// intermediates (space to /), and the final byte that ends it.
bool is_parameter_byte(int c) { return c >= 0x30 && c <= 0x3f; }
bool is_intermediate_byte(int c) { return c >= 0x20 && c <= 0x2f; }
bool is_final_byte(int c) { return c >= 0x40 && c <= 0x7e; }

// The introducers after ESC of the string sequences: DCS, OSC, APC, PM, SOS.
bool begins_string(int c) { return c == 'P' || c == ']' || c == '_' || c == '^' || c == 'X'; }

// The bytes of a sequence after its ESC, as far as a key of the table could
// need them; a longer sequence is no key of the table.
class SequenceText {
public:
    explicit SequenceText(int introducer) { add(introducer); }
    void add(int c) {
        if (length_ < capacity) bytes_[length_] = static_cast<char>(c);
        ++length_;
    }
    uint8_t scan_code() const {
        if (length_ > capacity) return scan_unknown;
        for (const SequenceKey& key : sequence_keys) {
            int i = 0;
            while (i < length_ && key.sequence[i] == bytes_[i]) ++i;
            if (i == length_ && key.sequence[i] == '\0') return key.scan;
        }
        return scan_unknown;
    }

private:
    static constexpr int capacity = 8;  // the longest key of the table is 4
    char bytes_[capacity] = {};
    int length_ = 0;
};

// A byte that cannot go on the sequence ends it: CAN and SUB are taken with
// it, any other byte (a control, ESC, a byte from 80h up) is the next key.
void end_before(KeyDecoder& decoder, int c) {
    if (c != cancel_byte && c != substitute_byte) decoder.held = c;
}

// ESC [ was read: parameters and intermediates up to the final byte. The
// Linux console's function keys are ESC [ [ and a letter.
uint8_t decode_csi(KeyDecoder& decoder, ByteSource source, void* context) {
    SequenceText text('[');
    bool first = true;
    for (;;) {
        int c = source(sequence_wait_ms, context);
        if (c < 0) return scan_unknown;  // cut short: the part read is dropped
        if (first && c == '[') {
            text.add(c);
            c = source(sequence_wait_ms, context);
            if (c < 0) return scan_unknown;
            if (!is_final_byte(c)) {
                end_before(decoder, c);
                return scan_unknown;
            }
            text.add(c);
            return text.scan_code();
        }
        first = false;
        if (is_parameter_byte(c) || is_intermediate_byte(c)) {
            text.add(c);
        } else if (is_final_byte(c)) {
            text.add(c);
            return text.scan_code();
        } else {
            end_before(decoder, c);
            return scan_unknown;
        }
    }
}

// ESC O was read: one byte names the key, after the parameters that some
// terminals put before it for a modifier (ESC O 5 P).
uint8_t decode_ss3(KeyDecoder& decoder, ByteSource source, void* context) {
    SequenceText text('O');
    for (;;) {
        int c = source(sequence_wait_ms, context);
        if (c < 0) return scan_unknown;
        if (c < 0x20 || c > 0x7e) {
            end_before(decoder, c);
            return scan_unknown;
        }
        text.add(c);
        if (!is_parameter_byte(c)) return text.scan_code();
    }
}

// A string sequence was begun: everything up to its terminator, ESC \ or
// BEL, is part of it, however long; nothing of it is kept. An ESC inside
// that is not followed by a backslash does not end it.
uint8_t decode_string(ByteSource source, void* context) {
    bool after_escape = false;
    for (;;) {
        int c = source(sequence_wait_ms, context);
        if (c < 0) return scan_unknown;
        if (c == bell_byte || (after_escape && c == '\\')) return scan_unknown;
        after_escape = c == key_escape;
    }
}

}  // namespace

int decode_key_within(KeyDecoder& decoder, ByteSource source, void* context, int first_wait_ms) {
    if (decoder.pending >= 0) {
        int scan = decoder.pending;
        decoder.pending = -1;
        return scan;
    }
    int c;
    if (decoder.held >= 0) {
        c = decoder.held;
        decoder.held = -1;
    } else {
        c = source(first_wait_ms, context);
        if (c == window_changed) {
            decoder.pending = scan_window_changed;
            return 0;
        }
        // Nothing more can be typed, or the break key waits to be taken.
        if (c == console_closed || c == break_pressed) {
            decoder.pending = scan_quit;
            return 0;
        }
        if (c < 0) return key_timeout;
    }
    if (c == 0) {
        decoder.pending = scan_ctrl_at;
        return 0;
    }
    if (c != key_escape) return c;

    int next = source(escape_wait_ms, context);
    if (next < 0) return key_escape;  // a lone ESC
    if (next == '[') {
        decoder.pending = decode_csi(decoder, source, context);
    } else if (next == 'O') {
        decoder.pending = decode_ss3(decoder, source, context);
    } else if (begins_string(next)) {
        decoder.pending = decode_string(source, context);
    } else {
        decoder.held = next;  // ESC, then an ordinary key
        return key_escape;
    }
    return 0;
}

uint8_t decode_key(KeyDecoder& decoder, ByteSource source, void* context) {
    int key;
    do key = decode_key_within(decoder, source, context, -1);
    while (key < 0);
    return static_cast<uint8_t>(key);
}

namespace {

// The next key as read_key gives it, or key_timeout when its first byte has
// not come within first_wait_ms.
int console_key(Session& session, int first_wait_ms) {
    KeyDecoder& decoder = session.keyboard;
    bool scan_code = decoder.pending >= 0;
    // A signal that ends the pager while it waits erases the prompt first.
    prepare_exit_erase(session.screen, session.exit_status());
    int key = decode_key_within(decoder, console_source, nullptr, first_wait_ms);
    if (key < 0 || scan_code) return key;
    if (key == 0 && decoder.pending == scan_window_changed) follow_console_size(session);
    if (key == '\r') return '\n';
    // Without signals from the console, its Ctrl-C is a byte like any other.
    if (key == key_ctrl_c && console_break_is_byte()) {
        decoder.pending = scan_quit;
        return 0;
    }
    // The terminal's erase key (DEL on most) is the Backspace of the commands.
    if (key == console_erase_key()) return key_backspace;
    return key;
}

// Throws away keys whose first byte is there already; with up_to_return,
// only as far as the first Return.
void discard_keys(Session& session, bool up_to_return) {
    for (;;) {
        bool scan_code = session.keyboard.pending >= 0;
        int key = console_key(session, 0);
        if (key < 0) return;
        if (up_to_return && !scan_code && key == '\n') return;
    }
}

}  // namespace

uint8_t read_key(Session& session) {
    int key;
    do key = console_key(session, -1);
    while (key < 0);
    return static_cast<uint8_t>(key);
}

void discard_typed_line(Session& session) { discard_keys(session, true); }

void discard_typed_ahead(Session& session) { discard_keys(session, false); }

}  // namespace leaf
