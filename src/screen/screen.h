// What the terminal shows and will show: the output stream to it, its size,
// how rows are laid out, what stands on the bottom line, and where the cursor
// stands after the last row written. The screen module owns these; the rest
// of the pager reads them and asks it to write.
#pragma once

#include <cstdint>

#include "input/reader.h"
#include "screen/output.h"

namespace leaf {

// Where the terminal cannot tell its size, and the least that leaf pages in.
constexpr int unknown_rows = 25;
constexpr int unknown_columns = 80;
constexpr int fewest_rows = 3;
constexpr int fewest_columns = 10;

// With line numbers, the number is right-aligned in this many columns and
// followed by a blank; a larger number takes the columns it needs.
constexpr int number_digits = 7;
constexpr int number_column = number_digits + 1;

// How rows are laid out: the screen's width, the options that fold lines,
// stop at form feeds, chop lines and number them, and how far chopped lines
// are scrolled sideways.
struct RowLayout {
    int16_t columns = unknown_columns;  // from the terminal (80 when it cannot tell)
    bool fold_lines = true;             // lines wider than the screen fold (option f clears)
    bool formfeed_stops = true;  // a form feed shows as ^L and ends the screenful (option l clears)
    // Each line one row, cut at the width, fold_lines then unused (option S).
    bool chop_lines = false;
    // Each line begins with its number, in a column of its own (option N).
    bool line_numbers = false;
    // Chopped: the columns of each line passed over on the left (Right, Left).
    int64_t shift = 0;
    friend bool operator==(const RowLayout&, const RowLayout&) = default;
};

struct Screen {
    Output out;

    int16_t rows = unknown_rows;  // from the terminal (25 when it cannot tell)
    RowLayout layout;             // its columns, and the options that shape rows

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

    // Where the last row read ended, and whether an input line begins
    // there: what an input that cannot go back tells of the next row's
    // start (one that can is looked at).
    TextPosition row_end{-1, 0};
    bool row_end_begins_line = true;

    // Takes rows and columns for the screen: 0 stands for 25 or 80, fewer
    // than the fewest for the fewest.
    void set_size(int new_rows, int new_columns);
};

// The columns a row leaves for the text of a line: the width, less the
// number column with line numbers (never less than 1).
int text_width(const RowLayout& layout);

// Right and Left with chopped lines: the window on every line moves by
// columns (negative: to the left), never before the lines' start. False,
// with nothing changed, when it cannot move: lines are not chopped, or it
// stands at their start already and is to move left.
bool scroll_sideways(Screen& screen, int64_t columns);
// Half the text's width, the step of Right and Left without a count.
int64_t sideways_step(const Screen& screen);
// With chopped lines, the window is moved so that the column of a line (where
// a match the search found there begins; see shown_columns) is seen:
// unchanged when it is seen already, else so that it stands a quarter of the
// text's width from the left edge (the window at the lines' start when it is
// nearer to it than that), which shows a match of up to three quarters of
// the width whole. Nothing changes when lines are not chopped.
void scroll_to_column(Screen& screen, int64_t column);

// ESC [2J ESC [H then "\r"; the bottom line and the cursor start afresh.
void clear_screen(Screen& screen);
// ESC [0m when the text has set colours since the last time, so that nothing
// drawn after it (the prompt, a message, the line typed, the shell's next
// line) takes them on.
void end_text_colours(Screen& screen);

}  // namespace leaf
