// Keys: the key codes the commands and the line editor act on, and the
// decoding of the bytes the console sends into keys. An escape sequence
// becomes a 0 byte followed by the PC scan code of its key.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace leaf {

constexpr uint8_t key_ctrl_c = 0x03;
constexpr uint8_t key_ctrl_d = 0x04;
constexpr uint8_t key_backspace = 0x08;
constexpr uint8_t key_ctrl_l = 0x0c;
constexpr uint8_t key_escape = 0x1b;
constexpr uint8_t key_delete = 0x7f;
// read_count gives an extended key as its scan code with this bit set.
constexpr uint8_t extended_bit = 0x80;
constexpr uint8_t key_home = extended_bit | 0x47;
constexpr uint8_t key_up = extended_bit | 0x48;
constexpr uint8_t key_page_up = extended_bit | 0x49;
constexpr uint8_t key_left = extended_bit | 0x4b;
constexpr uint8_t key_right = extended_bit | 0x4d;
constexpr uint8_t key_end = extended_bit | 0x4f;
constexpr uint8_t key_down = extended_bit | 0x50;
constexpr uint8_t key_page_down = extended_bit | 0x51;
// The scan code of every sequence that names no key of the table: terminal
// replies and strings among them.
constexpr uint8_t scan_unknown = 0x00;

// The window changed size, or the pager was continued after a stop: an
// extended key of its own, which no key sends (FFh is no byte of UTF-8
// either).
constexpr uint8_t scan_window_changed = 0x7f;
constexpr uint8_t key_window_changed = extended_bit | scan_window_changed;
// The break key came as a key (a console that raises no signals, or one
// pressed while the pager was busy), or the console is gone: the pager
// quits. An extended key of its own, which no key sends.
constexpr uint8_t scan_quit = 0x7e;
constexpr uint8_t key_quit = extended_bit | scan_quit;

// The pager was handed pasted text (the terminal's bracketed paste): an
// extended key of its own, which no key sends. The text is in the decoder's
// paste; it is never taken as keys.
constexpr uint8_t scan_paste = 0x7d;
constexpr uint8_t key_paste = extended_bit | scan_paste;

// Pure decoding of console bytes into keys. The source gives a byte, or
// key_timeout when none arrives within the wait (timeout_ms < 0: no limit),
// or window_changed (which becomes 0 and scan_window_changed), or
// console_closed or break_pressed (which become 0 and scan_quit).
using ByteSource = int (*)(int timeout_ms, void* context);
// The most of a paste that is kept: more than any bottom line holds (the
// widest screen has 65535 columns).
constexpr size_t paste_capacity = 65536;
struct KeyDecoder {
    int pending = -1;  // the scan code still to deliver after a 0
    // What was read ahead and is the next key: a byte, or console_closed
    // (the console gone, or the break key, still to be told); -1 for none.
    int held = -1;
    int continuation = 0;  // continuation bytes the UTF-8 character under way still wants
    // The text of the last paste up to its first line end (CR or LF, not
    // kept), at most paste_capacity bytes; what follows it was thrown away.
    std::vector<uint8_t> paste;

    // A key is decoded and waits to be taken: the scan code after a 0, or
    // what was read ahead.
    bool has_key() const { return pending >= 0 || held != -1; }
};

// Every escape sequence is consumed whole, as the terminal's grammar ends it:
// CSI (ESC [ or 9Bh, up to its final byte), SS3 (ESC O or 8Fh, up to its
// first byte that is no parameter), the strings DCS (ESC P or 90h), OSC (ESC ]
// or 9Dh), APC (ESC _ or 9Fh), PM (ESC ^ or 9Eh) and SOS (ESC X or 98h) up to
// ESC \, BEL or 9Ch, however long; an X10 mouse report (ESC [ M and three
// bytes of any value from 20h up); a paste (ESC [ 200 ~, the text, ESC [ 201 ~).
// Any other C1 byte (80h-9Fh) is a sequence of its own.
//
// A byte 80h-9Fh is a C1 control only when it stands on its own: it is text
// when it is one of the continuation bytes (80h-BFh) that a UTF-8 lead byte
// announced (one after C2h-DFh, two after E0h-EFh, three after F0h-F4h).
// The same holds inside strings and pastes, so that 9Ch within a UTF-8
// character ends nothing.
//
// Waits: after ESC, a byte that comes within escape_wait_ms and begins a
// sequence begins it; one that comes later, but within sequence_wait_ms,
// still does when it is [ or a string's introducer (replies come split by
// the terminal, the line or the scheduler, and a reply read as keys could
// run commands). So a lone ESC is a key once sequence_wait_ms have passed
// with nothing after it. Once a sequence has begun, each of its further
// bytes is waited for up to sequence_wait_ms, and up to string_wait_ms
// inside a string or a paste; a sequence whose next byte does not come in
// that time ends there. So a sequence split over several reads is still one
// key, and a begun sequence never waits for ever.
constexpr int escape_wait_ms = 100;
constexpr int sequence_wait_ms = 500;
constexpr int string_wait_ms = 2000;

// The next key, however long its first byte takes.
uint8_t decode_key(KeyDecoder& decoder, ByteSource source, void* context);
// The next key, when its first byte comes within first_wait_ms (0: only a
// byte that is there already); else -1.
int decode_key_within(KeyDecoder& decoder, ByteSource source, void* context, int first_wait_ms);

struct Session;

// One key from the console, through the session's decoder: a carriage return
// arrives as newline, the terminal's erase key as Backspace, an extended key
// as 0 and then its scan code; a window change as 0 and scan_window_changed,
// once the new size is taken (the screen and the page lengths follow it).
// The console gone, the break key pressed while the pager was busy, and
// Ctrl-C when it arrives as a byte give 0 and scan_quit.
uint8_t read_key(Session& session);

// Keys that arrive now are thrown away, decoded (so sequences and pastes go
// whole), until none has come for quiet_gap_ms: what a paste or a burst of
// typing still holds after the key that ended a line is no command. The
// console gone, or the break key, is left for the next key read.
constexpr int quiet_gap_ms = 50;
void discard_until_quiet(Session& session);

}  // namespace leaf
