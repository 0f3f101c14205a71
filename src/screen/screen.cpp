#include "screen/screen.h"

#include <algorithm>

namespace leaf {

void Screen::set_size(int new_rows, int new_columns) {
    if (new_rows == 0) new_rows = unknown_rows;
    if (new_columns == 0) new_columns = unknown_columns;
    rows = static_cast<int16_t>(std::clamp(new_rows, fewest_rows, int{INT16_MAX}));
    columns = static_cast<int16_t>(std::clamp(new_columns, fewest_columns, int{INT16_MAX}));
}

void clear_screen(Screen& screen) {
    screen.out.put_text(clear_sequence);
    screen.out.put_char('\r');
    screen.prompt_width = 0;
    screen.wrap_pending = false;
}

void end_text_colours(Screen& screen) {
    if (!screen.text_colours) return;
    screen.out.put_text(standout_off);
    screen.text_colours = false;
}

}  // namespace leaf
