/*
 * Keeps the screen's size and the sideways window on chopped lines, and resets the bottom-line and
 * colour state as it writes the sequences that clear them; scrolling only changes layout.shift, so
 * a move shows once rows are drawn again.
 */
#include "screen/screen.h"

#include <algorithm>

namespace leaf {

void Screen::set_size(int new_rows, int new_columns) {
    if (new_rows == 0) new_rows = unknown_rows;
    if (new_columns == 0) new_columns = unknown_columns;
    // Clamped while still int: 70000 becomes 32767, where narrowing first would wrap it to 4464.
    rows = static_cast<int16_t>(std::clamp(new_rows, fewest_rows, int{INT16_MAX}));
    layout.columns = static_cast<int16_t>(std::clamp(new_columns, fewest_columns, int{INT16_MAX}));
}

int text_width(const RowLayout& layout) {
    const int width = layout.line_numbers ? layout.columns - number_column : layout.columns;
    return std::max(1, width);
}

bool scroll_sideways(Screen& screen, int64_t columns) {
    if (!screen.layout.chop_lines || (columns < 0 && screen.layout.shift == 0)) return false;
    // No line is that wide; the sum of two such never overflows.
    constexpr int64_t farthest = int64_t{1} << 61;
    int64_t& shift = screen.layout.shift;
    // The step is bounded before the addition, the sum after it: from shift 30, a step of -40
    // gives 0.
    shift = std::clamp(shift + std::clamp(columns, -farthest, farthest), int64_t{0}, farthest);
    return true;
}

int64_t sideways_step(const Screen& screen) {
    // A text width of 1 halves to 0, which would not move the window.
    return std::max(1, text_width(screen.layout) / 2);
}

void scroll_to_column(Screen& screen, int64_t column) {
    if (!screen.layout.chop_lines) return;
    const int64_t width = text_width(screen.layout);
    if (column >= screen.layout.shift && column < screen.layout.shift + width) return;
    // At width 80 and shift 0, column 100 gives shift 80, showing columns 80 to 159.
    screen.layout.shift = std::max<int64_t>(0, column - width / 4);
}

void clear_screen(Screen& screen) {
    screen.out.put_text(clear_sequence);
    screen.out.put_char('\r');
    // With the width at 0, a later erase_prompt writes nothing.
    screen.prompt_width = 0;
    screen.wrap_pending = false;
}

void end_text_colours(Screen& screen) {
    if (!screen.text_colours) return;
    screen.out.put_text(standout_off);
    screen.text_colours = false;
}

}  // namespace leaf
