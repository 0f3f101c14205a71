// What the pager writes, for comparison with Harness::written(): its escape
// sequences, and the numbered files the tests page.
#pragma once

#include <string>

namespace leaf::e2e {

inline const std::string standout_on = "\x1b[7m";
inline const std::string standout_off = "\x1b[0m";
inline const std::string erase_line = "\x1b[K";
inline const std::string clear_screen = "\x1b[2J\x1b[H\r";

// "WORD FIRST\n" up to "WORD LAST\n".
inline std::string numbered(const std::string& word, int first, int last) {
    std::string text;
    for (int i = first; i <= last; ++i) text += word + " " + std::to_string(i) + "\n";
    return text;
}

// "line FIRST\n" up to "line LAST\n".
inline std::string numbered(int first, int last) { return numbered("line", first, last); }

}  // namespace leaf::e2e
