#include "screen/columns.h"

namespace leaf {

int continuations_after(int c) {
    if (c >= 0xc2 && c <= 0xdf) return 1;
    if (c >= 0xe0 && c <= 0xef) return 2;
    if (c >= 0xf0 && c <= 0xf4) return 3;
    return 0;
}

int64_t text_columns(const uint8_t* text, int64_t n) {
    ColumnCounter counter;
    int64_t columns = 0;
    for (int64_t i = 0; i < n; ++i) columns += counter.advance_visible(text[i]);
    return columns;
}

int64_t last_character_start(const uint8_t* text, int64_t n) {
    ColumnCounter counter;
    int64_t start = 0;
    for (int64_t i = 0; i < n; ++i) {
        if (!counter.continues(text[i])) start = i;
        counter.advance_visible(text[i]);
    }
    return start;
}

bool caret_form(uint8_t c, char shown[2]) {
    if (c >= 0x20 && c != 0x7f) return false;
    shown[0] = '^';
    shown[1] = c == 0x7f ? '?' : static_cast<char>(c + 0x40);
    return true;
}

}  // namespace leaf
