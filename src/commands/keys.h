// Keys: the key codes the commands and the line editor act on, and the
// decoding of the bytes the console sends into keys. An escape sequence
// becomes a 0 byte followed by the PC scan code of its key.
#pragma once

#include <cstdint>

namespace leaf {

constexpr uint8_t key_ctrl_d = 0x04;
constexpr uint8_t key_backspace = 0x08;
constexpr uint8_t key_ctrl_l = 0x0c;
constexpr uint8_t key_escape = 0x1b;
constexpr uint8_t key_delete = 0x7f;
// read_count gives an extended key as its scan code with this bit set.
constexpr uint8_t extended_bit = 0x80;
// The window changed size, or the pager was continued after a stop: an
// extended key of its own, which no key sends (FFh is no byte of UTF-8
// either).
constexpr uint8_t scan_window_changed = 0x7f;
constexpr uint8_t key_window_changed = extended_bit | scan_window_changed;

// Pure decoding of console bytes into keys. The source gives a byte, or
// key_timeout when none arrives within the wait, or window_changed (which
// becomes 0 and scan_window_changed).
using ByteSource = int (*)(int timeout_ms, void* context);
struct KeyDecoder {
    int pending = -1;  // the scan code still to deliver after a 0
    int held = -1;     // a byte read ahead that is the next key
};
uint8_t decode_key(KeyDecoder& decoder, ByteSource source, void* context);

// The decoder of the console's keys. A test resets it with
// `console_decoder = KeyDecoder{};`.
inline KeyDecoder console_decoder;

// One key from the console: a carriage return arrives as newline, the
// terminal's erase key as Backspace, an extended key as 0 and then its scan
// code; a window change as 0 and scan_window_changed, once the new size is
// taken. The console gone ends the pager as the break key would.
uint8_t read_key();

}  // namespace leaf
