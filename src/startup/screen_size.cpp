/*
 * Turns a terminal size into the screen size and page lengths held in state. The rows are stored
 * first, because default_page_lines and the scroll length are worked out from them.
 */
#include "startup/screen_size.h"

#include <algorithm>
#include <cstdint>

#include "platform/terminal.h"
#include "startup/pager_state.h"

namespace leaf {

void apply_screen_size(int rows, int columns) {
    if (rows == 0) rows = unknown_rows;
    if (columns == 0) columns = unknown_columns;
    // The upper bound keeps the narrowing cast from changing the value.
    state.screen_rows = static_cast<int16_t>(std::clamp(rows, fewest_rows, int{INT16_MAX}));
    state.screen_columns =
        static_cast<int16_t>(std::clamp(columns, fewest_columns, int{INT16_MAX}));
    if (!state.page_lines_set) state.page_lines = static_cast<int16_t>(default_page_lines());
    // Never 0, which would leave the input.
    if (!state.scroll_lines_set)
        state.scroll_lines = static_cast<int16_t>(std::max(1, (state.screen_rows - 2) / 2));
}

int default_page_lines() {
    // At 25 rows: 24 with clear_mode set, otherwise 23.
    return state.clear_mode != 0 ? state.screen_rows - 1 : state.screen_rows - 2;
}

void follow_console_size() {
    int rows = 0;
    int columns = 0;
    if (console_size(rows, columns)) apply_screen_size(rows, columns);
}

}  // namespace leaf
