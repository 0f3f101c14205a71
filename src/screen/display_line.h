// Display line assembly: the next row of an input as the terminal will show
// it, with folding at the screen width, tab stops, backspaces and form feeds,
// and the column at which the cursor ends; and the way back over rows.
#pragma once

#include <cstdint>
#include <string>

#include "input/reader.h"
#include "screen/screen.h"

namespace leaf {

// The most bytes a row holds, its terminating zero aside.
constexpr int row_capacity = 255;

// One display line: what is written to the terminal, and what writing it
// does there.
struct Row {
    std::string bytes;
    // The column the cursor stands at after the bytes (a backspace can take it
    // below 0); meaningless when end_of_input.
    int16_t column = 0;
    // The input ended before any byte was taken: there is no row.
    bool end_of_input = false;
    // Folded exactly at the width: the newline that may follow belongs to it.
    bool filled_width = false;
    // The width was reached by a tab (colours after it aside), which moves
    // the cursor to the last column without wrapping.
    bool ends_in_tab = false;
    // A tab or a backspace moves the cursor without writing over what stands
    // there.
    bool moves_without_writing = false;
    // The row sets colours of the text's own (SGR sequences it passes on).
    bool sets_colours = false;
    // Form feeds shown as ^L: the screenful ends after this row.
    int16_t form_feeds = 0;

    // The terminal has moved the cursor to the next screen row by itself.
    bool wraps() const { return filled_width && !ends_in_tab; }
};

// The next row from the reader's position. A row that begins with the
// newline of a previous row that filled the width (swallow_newline) takes it
// first; swallow_newline is then rewritten unless the input ended.
Row read_display_line(Reader& reader, const RowLayout& layout, bool& swallow_newline);

// The place lines rows before from, as read_display_line makes them (a
// folded line is passed a row at a time), never before top: top itself when
// fewer rows lie between. lines <= 0 gives from. The reader is left
// anywhere: the caller seeks next. found, when given, is set to the rows
// between the place and from.
TextPosition display_lines_before(Reader& reader, const RowLayout& layout,
                                  const TextPosition& from, int64_t lines,
                                  const TextPosition& top, int64_t* found = nullptr);

}  // namespace leaf
