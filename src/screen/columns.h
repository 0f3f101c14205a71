// What the bytes of a text show on the screen and the columns they take. One
// measure serves the display lines, the prompt line, the line editor's echo,
// banners and messages, so that what is written and what is counted never
// disagree; and one set of visible forms (^X, <XX>, <U+XXXX>) shows the
// bytes that would otherwise act on the terminal. Widths come from
// libutf8proc.
#pragma once

#include <cstdint>

namespace leaf {

// The continuation bytes (80h to BFh) that a UTF-8 lead byte announces; 0
// for any other byte. (The text test of a file's first bytes; what is shown
// follows the stricter decoding of next_shown.)
int continuations_after(int c);

// The columns a Unicode character takes on the terminal: 2 for wide and
// fullwidth ones, 0 for combining and other zero-width ones, 1 for the rest.
int character_columns(int32_t code);

// How bytes are taken apart. A name (a file name, a command, a typed line)
// shows every control character, tab and backspace included, in caret form.
// A text (the lines of an input) keeps its colour sequences, shows overstrike
// as bold or underline, and leaves tab, backspace, form feed and newline to
// the caller, which moves the cursor for them.
enum class Reading : uint8_t { name, text };

// One thing on the screen and the bytes it is made of.
struct Shown {
    enum class Kind : uint8_t {
        character,     // a printable character, written as it is
        ill_formed,    // a byte that begins no UTF-8 character, or the bytes of
                       // one cut short: written as they are, one column (the
                       // terminal shows one replacement character)
        caret,         // a control character, shown as ^X (DEL as ^?)
        byte_code,     // a byte 80h-9Fh on its own, shown as <XX>: a terminal
                       // could take it for a C1 control
        control_code,  // a C1 control character U+0080-U+009F, shown as <U+XXXX>
        colour,        // text: an SGR sequence, ESC [ digits ; : m, written as
                       // it is, no columns
        overstrike,    // text: X BS X (bold) or _ BS X (underlined), repeated
                       // pairs included; one character is shown
        motion,        // text: tab, backspace, form feed, newline, carriage return
        incomplete,    // more bytes are needed to tell
    };
    Kind kind = Kind::incomplete;
    int length = 0;   // the bytes it takes
    int columns = 0;  // the columns it takes as shown; 0 for motion
    // overstrike: the character shown, bytes[shown_at, shown_at + shown_length),
    // and how.
    int shown_at = 0;
    int shown_length = 0;
    bool bold = false;
    bool underline = false;
};

// The most bytes that next_shown looks at: the longest colour sequence and
// overstrike chain it takes whole. With this many bytes at hand it always
// tells, and what it tells never depends on the bytes farther on.
constexpr int shown_window = 64;

// Takes apart what bytes[0, available) begins with (available > 0). more says
// that further bytes may follow the available ones; incomplete is given only
// then, and only when fewer than shown_window bytes are at hand. Without more,
// a character cut short by the end is ill_formed.
Shown next_shown(const uint8_t* bytes, int64_t available, bool more, Reading reading);

// The visible form of a caret, byte_code or control_code thing, written into
// out; returns its length. Every other kind is written as its own bytes
// (overstrike: the character shown).
constexpr int shown_form_size = 8;
int shown_form(const uint8_t* bytes, const Shown& shown, char out[shown_form_size]);

// Hands write(const char* bytes, int64_t n) the bytes that text[0, n)
// shows, read as a name, a thing at a time; returns the columns they take.
template <typename Write>
int64_t show_name(const uint8_t* text, int64_t n, Write write) {
    int64_t columns = 0;
    for (int64_t i = 0; i < n;) {
        const Shown shown = next_shown(text + i, n - i, false, Reading::name);
        char form[shown_form_size];
        const int length = shown_form(text + i, shown, form);
        if (length > 0)
            write(form, length);
        else
            write(reinterpret_cast<const char*>(text + i), shown.length);
        columns += shown.columns;
        i += shown.length;
    }
    return columns;
}

// The columns text[0, n) takes, read as a name.
int64_t text_columns(const uint8_t* text, int64_t n);
// Where the last character of text[0, n) begins, read as a name (0 when n is
// 0): the zero-width characters after a character (combining marks) belong
// to it, so that erasing it leaves none of them behind on the screen.
int64_t last_character_start(const uint8_t* text, int64_t n);
// Where the complete things of text[0, n) end, read as a name: n, or the
// start of a UTF-8 character still waiting for its last bytes.
int64_t complete_prefix(const uint8_t* text, int64_t n);

// Turns the raw bytes of a line into the text it shows, for searching: colour
// sequences are left out and an overstruck character appears once. Every
// other byte is kept as it is. The line may come in pieces: a sequence or a
// pair that a piece cuts off is held back until the next one.
//   ShownText filter;
//   n = filter.feed(piece, piece_length, out);  // out: piece_length + held_capacity bytes
//   ...
//   n = filter.finish(out);                     // at the end of the line
class ShownText {
public:
    static constexpr int held_capacity = shown_window;
    // Appends what in[0, n) shows to out, which has room for n +
    // held_capacity bytes; returns the bytes appended.
    int64_t feed(const uint8_t* in, int64_t n, uint8_t* out);
    // The line has ended: what is held back is shown as it is, and the filter
    // is ready for the next line. out has room for held_capacity bytes.
    int64_t finish(uint8_t* out);
    // Bytes of a piece are held back, waiting for the next one.
    bool holding() const { return held_count_ > 0; }

private:
    // Shows the things of bytes[0, n) that begin before stop_at; returns
    // where it stopped (at a thing still incomplete, or past stop_at).
    int64_t take(const uint8_t* bytes, int64_t n, int64_t stop_at, bool more, uint8_t* out,
                 int64_t& used);
    void hold(const uint8_t* bytes, int64_t n);

    uint8_t held_[held_capacity] = {};
    int held_count_ = 0;
};

}  // namespace leaf
