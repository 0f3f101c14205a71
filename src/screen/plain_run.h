// Runs of plain text: printable ASCII characters, each one column, with no
// control, tab, escape, backspace or byte of a wider character among them.
// Rows made only of them begin and end by arithmetic, so that a long line is
// passed over a screen width at a time instead of a byte at a time.
#pragma once

#include <cstdint>

namespace leaf {

// The number of bytes 20h-7Eh that bytes[0, n) begins with.
int64_t plain_run(const uint8_t* bytes, int64_t n);

}  // namespace leaf
