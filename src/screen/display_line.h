// Display line assembly: the next row of an input as the terminal will show
// it, with folding at the screen width, tab stops, backspaces and form feeds,
// and the column at which the cursor ends; and the way back over rows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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

// Where rows begin in a long line, kept from one move back to the next: the
// line's start, how far it is known to run without a line feed, and a row
// start in every stretch of spacing bytes of it, so that going back reads
// from the nearest one instead of from the line's start. Bounded: past its
// capacity every other start goes and the spacing doubles. It holds for
// one layout: another one (a new width) starts it afresh.
class RowStarts {
public:
    static constexpr int64_t least_spacing = 64 * 1024;
    static constexpr size_t capacity = 4096;

    void clear() { *this = RowStarts{}; }
    // The start of the line that holds the byte at offset, when known.
    bool line_of(const RowLayout& layout, int64_t offset, TextPosition& line) const;
    // The line that begins at line runs at least to offset.
    void extend(const RowLayout& layout, const TextPosition& line, int64_t offset);
    // The row start nearest before offset (or at it) in the line that
    // begins at line; line itself when none is kept there.
    TextPosition row_before(const TextPosition& line, int64_t offset) const;
    // A row of the known line begins at row.
    void note(const TextPosition& row);

private:
    RowLayout layout_;
    TextPosition line_{-1, 0};  // offset -1: no line known
    int64_t extent_ = -1;       // no line feed in [line_.offset, extent_)
    int64_t spacing_ = least_spacing;
    std::vector<TextPosition> rows_;  // by offset, after line_
};

// The place lines rows before from, as read_display_line makes them (a
// folded line is passed a row at a time), never before top: top itself when
// fewer rows lie between. lines <= 0 gives from. The reader is left
// anywhere: the caller seeks next. found, when given, is set to the rows
// between the place and from. starts, when given, keeps where rows begin in
// a long line, for the next call.
TextPosition display_lines_before(Reader& reader, const RowLayout& layout,
                                  const TextPosition& from, int64_t lines,
                                  const TextPosition& top, int64_t* found = nullptr,
                                  RowStarts* starts = nullptr);

}  // namespace leaf
