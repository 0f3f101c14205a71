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
constexpr uint8_t key_home = extended_bit | 0x47;
constexpr uint8_t key_up = extended_bit | 0x48;
constexpr uint8_t key_page_up = extended_bit | 0x49;
constexpr uint8_t key_end = extended_bit | 0x4f;
constexpr uint8_t key_down = extended_bit | 0x50;
constexpr uint8_t key_page_down = extended_bit | 0x51;

// Pure decoding of console bytes into keys. The source gives a byte, or
// key_timeout when none arrives within the wait.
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
// code. The console gone ends the pager as the break key would.
uint8_t read_key();

}  // namespace leaf
