// What the terminal shows and will show: the output stream to it, its size,
// how rows are laid out, what stands on the bottom line, and where the cursor
// stands after the last row written. The screen module owns these; the rest
// of the pager reads them and asks it to write.
#pragma once

#include <cstdint>

#include "screen/output.h"

namespace leaf {

// Where the terminal cannot tell its size, and the least that leaf pages in.
constexpr int unknown_rows = 25;
constexpr int unknown_columns = 80;
constexpr int fewest_rows = 3;
constexpr int fewest_columns = 10;

// How rows are laid out: the screen's width and the options that fold lines
// and stop at form feeds.
struct RowLayout {
    int16_t columns = unknown_columns;
    bool fold_lines = true;
    bool formfeed_stops = true;
    friend bool operator==(const RowLayout&, const RowLayout&) = default;
};

struct Screen {
    Output out;

    int16_t rows = unknown_rows;        // from the terminal (25 when it cannot tell)
    int16_t columns = unknown_columns;  // from the terminal (80 when it cannot tell)
    bool fold_lines = true;             // lines wider than the screen fold (option f clears)
    bool formfeed_stops = true;         // a form feed shows as ^L and ends the screenful (option l clears)

    // The bottom line: the columns held by prompt, message or echo not yet
    // erased, and whether an error message stands there in place of the
    // prompt (the next command read leaves it).
    int16_t prompt_width = 0;
    bool message_shown = false;

    // After the last row written: it filled the width and the terminal wraps
    // at the next character; it filled the width, so the newline that may
    // follow in the input is already shown (and a row reader swallows it); a
    // form feed was shown and the screenful ends; the text set colours that
    // no reset has ended yet.
    bool wrap_pending = false;
    bool swallow_newline = false;
    int16_t formfeed_pause = 0;
    bool text_colours = false;

    RowLayout layout() const { return {columns, fold_lines, formfeed_stops}; }

    // Takes rows and columns for the screen: 0 stands for 25 or 80, fewer
    // than the fewest for the fewest.
    void set_size(int new_rows, int new_columns);
};

// ESC [2J ESC [H then "\r"; the bottom line and the cursor start afresh.
void clear_screen(Screen& screen);
// ESC [0m when the text has set colours since the last time, so that nothing
// drawn after it (the prompt, a message, the line typed, the shell's next
// line) takes them on.
void end_text_colours(Screen& screen);

}  // namespace leaf
