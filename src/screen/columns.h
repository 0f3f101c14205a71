// What a character takes on the screen. One measure serves the display
// lines, the prompt line, the line editor's echo, banners and messages, so
// that what is written and what is counted never disagree; and one caret
// form shows control characters as text that cannot act on the terminal.
#pragma once

#include <cstdint>

namespace leaf {

// The continuation bytes (80h to BFh) that a UTF-8 lead byte announces; 0
// for any other byte.
int continuations_after(int c);

// Measures a text given one byte at a time. A UTF-8 character takes one
// column however many bytes it has: its continuation bytes add nothing.
// Any other byte from 20h up, DEL aside, takes one column; control
// characters take none here (their caret form, or the tab and backspace
// moves, are the caller's).
class ColumnCounter {
public:
    // The columns the byte adds.
    int advance(uint8_t c) {
        if (continues(c)) {
            --continuations_;
            return 0;
        }
        continuations_ = continuations_after(c);
        return c >= 0x20 && c != 0x7f ? 1 : 0;
    }
    // The columns the byte takes when control characters are shown in their
    // caret form: two, and the character begun before is broken off.
    int advance_visible(uint8_t c) {
        if (c < 0x20 || c == 0x7f) {
            continuations_ = 0;
            return 2;
        }
        return advance(c);
    }
    // The byte continues the character begun before it.
    bool continues(uint8_t c) const { return continuations_ > 0 && c >= 0x80 && c <= 0xbf; }
    // A character has been begun and still wants continuation bytes.
    bool inside_character() const { return continuations_ > 0; }
    // Whatever comes next starts a character of its own.
    void break_character() { continuations_ = 0; }

private:
    int continuations_ = 0;
};

// The columns text[0, n) takes with control characters in caret form.
int64_t text_columns(const uint8_t* text, int64_t n);
// Where the last character of text[0, n) begins (0 when n is 0): a UTF-8
// character and its continuation bytes are one character, any other byte is
// one of its own.
int64_t last_character_start(const uint8_t* text, int64_t n);

// Control characters (00h to 1Fh) and DEL are shown as two characters, "^"
// and the letter (DEL as "^?"). Writes them into shown and returns true for
// such a byte; returns false for any other.
bool caret_form(uint8_t c, char shown[2]);

}  // namespace leaf
