// The screen's size: the terminal's rows and columns, and the page lengths
// that follow them unless they were given.
#pragma once

namespace leaf {

// Where the terminal cannot tell, and the least that leaf pages in.
constexpr int unknown_rows = 25;
constexpr int unknown_columns = 80;
constexpr int fewest_rows = 3;
constexpr int fewest_columns = 10;

// Takes rows and columns for the screen: 0 stands for 25 or 80, fewer than
// the fewest for the fewest. The default screenful (rows - 2, rows - 1 with
// -c) and the lines of d (half of rows - 2) follow, unless a length was given
// for them.
void apply_screen_size(int rows, int columns);
// The lines of a screenful when none was given.
int default_page_lines();
// Applies the console's size; nothing changes when the console cannot tell.
void follow_console_size();

}  // namespace leaf
