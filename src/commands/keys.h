// Keys: the key codes the commands and the line editor act on, and the
// decoding of the bytes the console sends into keys. An escape sequence
// becomes a 0 byte followed by the PC scan code of its key.
#pragma once

#include <cstdint>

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

// Pure decoding of console bytes into keys. The source gives a byte, or
// key_timeout when none arrives within the wait (timeout_ms < 0: no limit),
// or window_changed (which becomes 0 and scan_window_changed), or
// console_closed or break_pressed (which become 0 and scan_quit).
using ByteSource = int (*)(int timeout_ms, void* context);
struct KeyDecoder {
    int pending = -1;  // the scan code still to deliver after a 0
    int held = -1;     // a byte read ahead that is the next key
};

// Every escape sequence is consumed whole, as the terminal's grammar ends it:
// CSI (ESC [, up to its final byte), SS3 (ESC O), and the strings DCS (ESC P),
// OSC (ESC ]), APC (ESC _), PM (ESC ^) and SOS (ESC X) up to ESC \ or BEL,
// however long. A lone ESC is told from a sequence by escape_wait_ms; once a
// sequence has begun, each of its further bytes is waited for up to
// sequence_wait_ms, and a sequence whose next byte does not come in that time
// ends there. So a sequence split over several reads is still one key, and a
// begun sequence never waits for ever.
constexpr int escape_wait_ms = 100;
constexpr int sequence_wait_ms = 500;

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

// Keys typed ahead are thrown away, as far as their bytes have arrived (no
// wait for more): up to and including the next Return, or all of them.
void discard_typed_line(Session& session);
void discard_typed_ahead(Session& session);

}  // namespace leaf
