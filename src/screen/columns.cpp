#include "screen/columns.h"

#include <cstring>

#include <utf8proc.h>

namespace leaf {

namespace {

constexpr uint8_t backspace = 0x08;
constexpr uint8_t escape = 0x1b;
constexpr uint8_t delete_character = 0x7f;
// "<9B>", "<U+009B>"
constexpr int byte_code_columns = 4;
constexpr int control_code_columns = 8;

Shown thing(Shown::Kind kind, int length, int columns) {
    Shown shown;
    shown.kind = kind;
    shown.length = length;
    shown.columns = columns;
    return shown;
}

// The bytes a well-formed UTF-8 character has, from its lead byte; 0 for a
// byte that leads none (a continuation byte, C0, C1, F5h-FFh).
int sequence_length(uint8_t lead) {
    if (lead >= 0xc2 && lead <= 0xdf) return 2;
    if (lead >= 0xe0 && lead <= 0xef) return 3;
    if (lead >= 0xf0 && lead <= 0xf4) return 4;
    return 0;
}

// The byte at place k (1 to 3) of a character led by lead continues it. The
// second byte's range excludes overlong forms (E0, F0), surrogates (ED) and
// code points past U+10FFFF (F4).
bool continues(uint8_t lead, int k, uint8_t c) {
    uint8_t low = 0x80, high = 0xbf;
    if (k == 1) {
        if (lead == 0xe0) low = 0xa0;
        if (lead == 0xed) high = 0x9f;
        if (lead == 0xf0) low = 0x90;
        if (lead == 0xf4) high = 0x8f;
    }
    return c >= low && c <= high;
}

// What a byte 80h or above begins. A character cut short, by a byte that
// cannot continue it or by the end, is ill_formed with the bytes it has:
// the terminal shows them as one replacement character.
Shown non_ascii(const uint8_t* bytes, int64_t available, bool can_wait) {
    const uint8_t lead = bytes[0];
    const int n = sequence_length(lead);
    if (n == 0) {
        // On its own, a byte 80h-9Fh could be read as a C1 control.
        return lead <= 0x9f ? thing(Shown::Kind::byte_code, 1, byte_code_columns)
                            : thing(Shown::Kind::ill_formed, 1, 1);
    }
    int32_t code = lead & (0xff >> (n + 1));
    for (int k = 1; k < n; ++k) {
        if (k >= available) return can_wait ? Shown{} : thing(Shown::Kind::ill_formed, k, 1);
        if (!continues(lead, k, bytes[k])) return thing(Shown::Kind::ill_formed, k, 1);
        code = (code << 6) | (bytes[k] & 0x3f);
    }
    if (code < 0xa0) return thing(Shown::Kind::control_code, n, control_code_columns);
    return thing(Shown::Kind::character, n, character_columns(code));
}

bool is_control(uint8_t c) { return c < 0x20 || c == delete_character; }

// A printable character at bytes[0, available): one that takes columns.
// Anything else (a control, a code, an ill-formed byte, a zero-width
// character) is no character here; incomplete when more is needed.
Shown printing_character(const uint8_t* bytes, int64_t available, bool can_wait) {
    if (available <= 0) return can_wait ? Shown{} : thing(Shown::Kind::motion, 0, 0);
    const uint8_t c = bytes[0];
    if (is_control(c)) return thing(Shown::Kind::caret, 1, 2);
    if (c < 0x80) return thing(Shown::Kind::character, 1, 1);
    return non_ascii(bytes, available, can_wait);
}

bool prints(const Shown& shown) {
    return shown.kind == Shown::Kind::character && shown.columns > 0;
}

bool same_bytes(const uint8_t* a, int a_length, const uint8_t* b, int b_length) {
    return a_length == b_length && std::memcmp(a, b, static_cast<size_t>(a_length)) == 0;
}

// The character x at the start of bytes, with what may follow it: BS and
// the same character again (bold), or after an underscore, BS and any
// character (underlined); further pairs of BS and the character shown make
// it bold.
Shown with_overstrike(const uint8_t* bytes, int64_t available, bool can_wait, Shown x) {
    int at = x.length;
    if (at >= available) return can_wait ? Shown{} : x;
    if (bytes[at] != backspace) return x;
    Shown y = printing_character(bytes + at + 1, available - at - 1, can_wait);
    if (y.kind == Shown::Kind::incomplete) return y;
    if (!prints(y)) return x;
    const bool same = same_bytes(bytes, x.length, bytes + at + 1, y.length);
    const bool underscore = x.length == 1 && bytes[0] == '_';
    if (!same && !underscore) return x;

    Shown shown = thing(Shown::Kind::overstrike, at + 1 + y.length, y.columns);
    shown.shown_at = at + 1;
    shown.shown_length = y.length;
    shown.bold = same;
    shown.underline = !same;
    for (;;) {
        at = shown.length;
        if (at >= available) {
            if (can_wait) return Shown{};
            break;
        }
        if (bytes[at] != backspace) break;
        Shown z = printing_character(bytes + at + 1, available - at - 1, can_wait);
        if (z.kind == Shown::Kind::incomplete) return z;
        if (!prints(z) ||
            !same_bytes(bytes + shown.shown_at, shown.shown_length, bytes + at + 1, z.length))
            break;
        shown.bold = true;
        shown.length = at + 1 + z.length;
    }
    return shown;
}

bool is_colour_parameter(uint8_t c) { return (c >= '0' && c <= '9') || c == ';' || c == ':'; }

// ESC at the start of bytes: a colour sequence, or an ESC shown as ^[.
Shown after_escape(const uint8_t* bytes, int64_t available, bool can_wait) {
    const Shown caret = thing(Shown::Kind::caret, 1, 2);
    if (available < 2) return can_wait ? Shown{} : caret;
    if (bytes[1] != '[') return caret;
    int64_t i = 2;
    while (i < available && is_colour_parameter(bytes[i])) ++i;
    if (i == available) return can_wait ? Shown{} : caret;
    if (bytes[i] != 'm') return caret;
    return thing(Shown::Kind::colour, static_cast<int>(i + 1), 0);
}

char hex_digit(int value) { return "0123456789ABCDEF"[value & 0xf]; }

// Control characters (00h to 1Fh) and DEL are shown as two characters, "^"
// and the letter (DEL as "^?").
void caret_form(uint8_t c, char shown[2]) {
    shown[0] = '^';
    shown[1] = c == delete_character ? '?' : static_cast<char>(c + 0x40);
}

}  // namespace

int continuations_after(int c) {
    if (c >= 0xc2 && c <= 0xdf) return 1;
    if (c >= 0xe0 && c <= 0xef) return 2;
    if (c >= 0xf0 && c <= 0xf4) return 3;
    return 0;
}

int character_columns(int32_t code) {
    return utf8proc_charwidth(code);
}

Shown next_shown(const uint8_t* bytes, int64_t available, bool more, Reading reading) {
    // Bytes past the window never change what the window holds.
    if (available >= shown_window) {
        available = shown_window;
        more = false;
    }
    const bool can_wait = more;
    const uint8_t c = bytes[0];
    if (reading == Reading::text) {
        if (c == '\t' || c == backspace || c == '\n' || c == '\f' || c == '\r')
            return thing(Shown::Kind::motion, 1, 0);
        if (c == escape) return after_escape(bytes, available, can_wait);
    }
    if (is_control(c)) return thing(Shown::Kind::caret, 1, 2);
    Shown shown = c < 0x80 ? thing(Shown::Kind::character, 1, 1)
                           : non_ascii(bytes, available, can_wait);
    if (reading == Reading::text && prints(shown))
        return with_overstrike(bytes, available, can_wait, shown);
    return shown;
}

int shown_form(const uint8_t* bytes, const Shown& shown, char out[shown_form_size]) {
    switch (shown.kind) {
    case Shown::Kind::caret:
        caret_form(bytes[0], out);
        return 2;
    case Shown::Kind::byte_code:
        out[0] = '<';
        out[1] = hex_digit(bytes[0] >> 4);
        out[2] = hex_digit(bytes[0]);
        out[3] = '>';
        return byte_code_columns;
    case Shown::Kind::control_code: {
        // Two bytes, C2h and 80h-9Fh: the code is 80h plus the low bits.
        const int code = 0x80 | (bytes[1] & 0x1f);
        std::memcpy(out, "<U+00", 5);
        out[5] = hex_digit(code >> 4);
        out[6] = hex_digit(code);
        out[7] = '>';
        return control_code_columns;
    }
    default:
        return 0;
    }
}

int64_t text_columns(const uint8_t* text, int64_t n) {
    int64_t columns = 0;
    for (int64_t i = 0; i < n;) {
        const Shown shown = next_shown(text + i, n - i, false, Reading::name);
        columns += shown.columns;
        i += shown.length;
    }
    return columns;
}

int64_t last_character_start(const uint8_t* text, int64_t n) {
    int64_t start = 0;
    for (int64_t i = 0; i < n;) {
        const Shown shown = next_shown(text + i, n - i, false, Reading::name);
        if (shown.columns > 0 || i == 0) start = i;
        i += shown.length;
    }
    return start;
}

int64_t complete_prefix(const uint8_t* text, int64_t n) {
    int64_t i = 0;
    while (i < n) {
        const Shown shown = next_shown(text + i, n - i, true, Reading::name);
        if (shown.kind == Shown::Kind::incomplete) break;
        i += shown.length;
    }
    return i;
}

int64_t ShownText::take(const uint8_t* bytes, int64_t n, int64_t stop_at, bool more,
                        uint8_t* out, int64_t& used) {
    int64_t i = 0;
    while (i < stop_at) {
        const Shown shown = next_shown(bytes + i, n - i, more, Reading::text);
        if (shown.kind == Shown::Kind::incomplete) break;
        if (shown.kind == Shown::Kind::overstrike) {
            std::memcpy(out + used, bytes + i + shown.shown_at,
                        static_cast<size_t>(shown.shown_length));
            used += shown.shown_length;
        } else if (shown.kind != Shown::Kind::colour) {
            std::memcpy(out + used, bytes + i, static_cast<size_t>(shown.length));
            used += shown.length;
        }
        i += shown.length;
    }
    return i;
}

void ShownText::hold(const uint8_t* bytes, int64_t n) {
    std::memmove(held_, bytes, static_cast<size_t>(n));
    held_count_ = static_cast<int>(n);
}

int64_t ShownText::feed(const uint8_t* in, int64_t n, uint8_t* out) {
    int64_t used = 0;
    int64_t from = 0;  // the first byte of in not yet taken
    if (held_count_ > 0) {
        // The held bytes and enough of the piece to tell what they begin:
        // one thing never takes more than a window.
        uint8_t joined[held_capacity + shown_window];
        const int64_t added = n < shown_window ? n : shown_window;
        std::memcpy(joined, held_, static_cast<size_t>(held_count_));
        std::memcpy(joined + held_count_, in, static_cast<size_t>(added));
        const int64_t length = held_count_ + added;
        const int64_t i = take(joined, length, held_count_, true, out, used);
        if (i < held_count_) {
            // Still cut off, which only a short piece leaves: all of it is
            // held, fewer bytes than a window.
            hold(joined + i, length - i);
            return used;
        }
        from = i - held_count_;
        held_count_ = 0;
    }
    const int64_t taken = from + take(in + from, n - from, n - from, true, out, used);
    hold(in + taken, n - taken);
    return used;
}

int64_t ShownText::finish(uint8_t* out) {
    int64_t used = 0;
    take(held_, held_count_, held_count_, false, out, used);
    held_count_ = 0;
    return used;
}

}  // namespace leaf
