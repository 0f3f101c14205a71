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

// The 8-bit forms of the introducers, and the string terminator ST.
constexpr int c1_csi = 0x9b;
constexpr int c1_ss3 = 0x8f;
constexpr int c1_string_terminator = 0x9c;
bool is_c1(int c) { return c >= 0x80 && c <= 0x9f; }
// 90h DCS, 9Dh OSC, 9Fh APC, 9Eh PM, 98h SOS.
bool begins_string_c1(int c) {
    return c == 0x90 || c == 0x9d || c == 0x9f || c == 0x9e || c == 0x98;
}

// The continuation bytes a UTF-8 lead byte announces.
int continuation_bytes(int lead) {
    if (lead >= 0xc2 && lead <= 0xdf) return 1;
    if (lead >= 0xe0 && lead <= 0xef) return 2;
    if (lead >= 0xf0 && lead <= 0xf4) return 3;
    return 0;
}

// Where a byte stands in UTF-8 text: for a byte that continues a character,
// true (it is text, whatever its value); else false, and wanted becomes what
// the byte announces itself.
bool continues_character(int& wanted, int c) {
    if (wanted > 0 && c >= 0x80 && c <= 0xbf) {
        --wanted;
        return true;
    }
    wanted = continuation_bytes(c);
    return false;
}

// The bytes of a sequence after its ESC, as far as a key of the table could
// need them; a longer sequence is no key of the table.
class SequenceText {
public:
    explicit SequenceText(int introducer) { add(introducer); }
    void add(int c) {
        if (length_ < capacity) bytes_[length_] = static_cast<char>(c);
        ++length_;
    }
    bool is(const char* text) const {
        int i = 0;
        while (i < length_ && i < capacity && text[i] == bytes_[i]) ++i;
        return i == length_ && text[i] == '\0';
    }
    uint8_t scan_code() const {
        for (const SequenceKey& key : sequence_keys)
            if (is(key.sequence)) return key.scan;
        return scan_unknown;
    }

private:
    static constexpr int capacity = 8;  // the longest key of the table is 4
    char bytes_[capacity] = {};
    int length_ = 0;
};

// The next byte of a sequence under way, or -1 when it ends there: nothing
// came within the wait, or the console said something else (the console
// gone, the break key), which is kept as the next key.
int sequence_byte(KeyDecoder& decoder, ByteSource source, void* context, int wait_ms) {
    int c = source(wait_ms, context);
    if (c >= 0) return c;
    if (c == console_closed || c == break_pressed) decoder.held = console_closed;
    return -1;
}

// A byte that cannot go on the sequence ends it: CAN and SUB are taken with
// it, any other byte (a control, ESC, a byte from 80h up) is the next key.
void end_before(KeyDecoder& decoder, int c) {
    if (c != cancel_byte && c != substitute_byte) decoder.held = c;
}

// A paste began (ESC [ 200 ~): its text, kept up to its first line end, runs
// to ESC [ 201 ~ (or 9Bh 201 ~ when 9Bh stands on its own); every other byte
// is text, ESC and controls included. A paste whose next byte is late ends
// there.
uint8_t decode_paste(KeyDecoder& decoder, ByteSource source, void* context) {
    static constexpr char end_7bit[] = "\x1b[201~";
    static constexpr char end_8bit[] = "\x9b" "201~";
    std::vector<uint8_t>& text = decoder.paste;
    text.clear();
    bool line_ended = false;
    auto keep = [&](int c) {
        if (c == '\r' || c == '\n') line_ended = true;
        if (!line_ended && text.size() < paste_capacity) text.push_back(static_cast<uint8_t>(c));
    };
    int wanted = 0;           // continuation bytes of the text's UTF-8 character
    const char* mark = nullptr;  // the end mark whose first bytes were read
    size_t matched = 0;
    for (;;) {
        int c = sequence_byte(decoder, source, context, string_wait_ms);
        if (c < 0) return scan_paste;
        if (mark) {
            if (c == static_cast<uint8_t>(mark[matched])) {
                if (mark[++matched] == '\0') return scan_paste;
                continue;
            }
            // No end after all: what looked like its start is text, and the
            // byte in hand may begin another.
            for (size_t i = 0; i < matched; ++i) keep(static_cast<uint8_t>(mark[i]));
            mark = nullptr;
            wanted = 0;
        }
        const bool in_character = continues_character(wanted, c);
        if (c == key_escape || (c == c1_csi && !in_character)) {
            mark = c == key_escape ? end_7bit : end_8bit;
            matched = 1;
            continue;
        }
        keep(c);
    }
}

// An X10 mouse report (ESC [ M) carries three bytes of any value from 20h
// up: the button and the column and row plus 32.
uint8_t decode_mouse(KeyDecoder& decoder, ByteSource source, void* context) {
    for (int i = 0; i < 3; ++i) {
        int c = sequence_byte(decoder, source, context, sequence_wait_ms);
        if (c < 0) return scan_unknown;
        if (c < 0x20) {
            end_before(decoder, c);
            return scan_unknown;
        }
    }
    return scan_unknown;
}

// ESC [ (or 9Bh) was read: parameters and intermediates up to the final
// byte. The Linux console's function keys are ESC [ [ and a letter.
uint8_t decode_csi(KeyDecoder& decoder, ByteSource source, void* context) {
    SequenceText text('[');
    bool first = true;
    for (;;) {
        int c = sequence_byte(decoder, source, context, sequence_wait_ms);
        if (c < 0) return scan_unknown;  // cut short: the part read is dropped
        if (first && c == '[') {
            text.add(c);
            c = sequence_byte(decoder, source, context, sequence_wait_ms);
            if (c < 0) return scan_unknown;
            if (!is_final_byte(c)) {
                end_before(decoder, c);
                return scan_unknown;
            }
            text.add(c);
            return text.scan_code();
        }
        if (first && c == 'M') return decode_mouse(decoder, source, context);
        first = false;
        if (is_parameter_byte(c) || is_intermediate_byte(c)) {
            text.add(c);
        } else if (is_final_byte(c)) {
            text.add(c);
            if (text.is("[200~")) return decode_paste(decoder, source, context);
            return text.scan_code();
        } else {
            end_before(decoder, c);
            return scan_unknown;
        }
    }
}

// ESC O (or 8Fh) was read: one byte names the key, after the parameters
// that some terminals put before it for a modifier (ESC O 5 P).
uint8_t decode_ss3(KeyDecoder& decoder, ByteSource source, void* context) {
    SequenceText text('O');
    for (;;) {
        int c = sequence_byte(decoder, source, context, sequence_wait_ms);
        if (c < 0) return scan_unknown;
        if (c < 0x20 || c > 0x7e) {
            end_before(decoder, c);
            return scan_unknown;
        }
        text.add(c);
        if (!is_parameter_byte(c)) return text.scan_code();
    }
}

// A string sequence was begun: everything up to its terminator, ESC \, BEL
// or a 9Ch that stands on its own, is part of it, however long; nothing of
// it is kept. An ESC inside that is not followed by a backslash does not end
// it.
uint8_t decode_string(KeyDecoder& decoder, ByteSource source, void* context) {
    bool after_escape = false;
    int wanted = 0;
    for (;;) {
        int c = sequence_byte(decoder, source, context, string_wait_ms);
        if (c < 0) return scan_unknown;
        const bool in_character = continues_character(wanted, c);
        if (c == bell_byte || (after_escape && c == '\\')) return scan_unknown;
        if (c == c1_string_terminator && !in_character) return scan_unknown;
        after_escape = c == key_escape;
    }
}

// The sequence that the introducer (the byte after ESC, or a C1 byte) begins.
uint8_t decode_sequence(KeyDecoder& decoder, ByteSource source, void* context, int introducer) {
    if (introducer == '[' || introducer == c1_csi) return decode_csi(decoder, source, context);
    if (introducer == 'O' || introducer == c1_ss3) return decode_ss3(decoder, source, context);
    if (begins_string(introducer) || begins_string_c1(introducer))
        return decode_string(decoder, source, context);
    return scan_unknown;  // a C1 control of its own
}

// ESC was read: a sequence, or the Escape key, alone or before another key.
// Every byte of a reply after its ESC may be late: [ and the strings'
// introducers begin their sequence within sequence_wait_ms.
int decode_escape(KeyDecoder& decoder, ByteSource source, void* context) {
    int next = sequence_byte(decoder, source, context, escape_wait_ms);
    if (next < 0 && decoder.held == -1) {
        next = sequence_byte(decoder, source, context, sequence_wait_ms - escape_wait_ms);
        if (next >= 0 && next != '[' && !begins_string(next)) {
            decoder.held = next;  // ESC, then an ordinary key
            return key_escape;
        }
    }
    if (next < 0) return key_escape;  // a lone ESC
    if (next != '[' && next != 'O' && !begins_string(next)) {
        decoder.held = next;
        return key_escape;
    }
    decoder.pending = decode_sequence(decoder, source, context, next);
    return 0;
}

}  // namespace

int decode_key_within(KeyDecoder& decoder, ByteSource source, void* context, int first_wait_ms) {
    if (decoder.pending >= 0) {
        int scan = decoder.pending;
        decoder.pending = -1;
        return scan;
    }
    int c;
    if (decoder.held != -1) {
        c = decoder.held;
        decoder.held = -1;
    } else {
        c = source(first_wait_ms, context);
    }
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
    if (continues_character(decoder.continuation, c)) return c;
    if (c == 0) {
        decoder.pending = scan_ctrl_at;
        return 0;
    }
    if (c == key_escape) return decode_escape(decoder, source, context);
    if (is_c1(c)) {
        decoder.pending = decode_sequence(decoder, source, context, c);
        return 0;
    }
    return c;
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

}  // namespace

uint8_t read_key(Session& session) {
    int key;
    do key = console_key(session, -1);
    while (key < 0);
    return static_cast<uint8_t>(key);
}

void discard_until_quiet(Session& session) {
    KeyDecoder& decoder = session.keyboard;
    for (;;) {
        const bool scan_code = decoder.pending >= 0;
        int key = console_key(session, quiet_gap_ms);
        if (key < 0) return;
        if (!scan_code && key == 0 && decoder.pending == scan_quit) {
            // Told again by the next key read, which ends the pager.
            decoder.pending = -1;
            decoder.held = console_closed;
            return;
        }
    }
}

}  // namespace leaf
