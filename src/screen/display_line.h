// Display line assembly: the next row of an input as the terminal will show
// it, with folding at the screen width (or, chopped, one row a line seen
// through a window that may be moved sideways), tab stops, backspaces, form
// feeds, the line's number and the pattern's matches, and the column at
// which the cursor ends; and the way back over rows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "input/reader.h"
#include "screen/screen.h"

namespace leaf {

class RowMatches;

// The most bytes of text a row holds while lines fold or are chopped: far
// more than any row the width allows, so that only a pathological line (a
// run of colour sequences or combining marks) ever meets it. Past it the row
// ends as a full row does. The number column and the standout of matches
// count in no capacity.
constexpr int row_capacity = 65536;
// Without folding (-f) a line is shown in pieces of at most this many bytes.
constexpr int piece_capacity = 255;
// The bytes of text a row of the layout holds.
inline int capacity_of(const RowLayout& layout) {
    return layout.fold_lines || layout.chop_lines ? row_capacity : piece_capacity;
}

// The number shown before the row that begins an input line at place (the
// reader's position there): its line, counted from 1; 0 when it is not
// known, which leaves the column blank.
int64_t line_number_at(const TextPosition& place);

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
    // (Chopped, the row ends its line whatever follows it.)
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
    // The row took the line feed that ends its input line: the next row
    // begins a line.
    bool ends_line = false;
    // The row's first bytes begin a match's standout.
    bool starts_marked = false;

    // The terminal has moved the cursor to the next screen line by itself.
    bool wraps() const { return filled_width && !ends_in_tab; }
};

// What a row reader may be told besides the layout.
struct RowStart {
    // An input line begins at the reader's position: with line numbers the
    // row begins with the number (a row that takes the newline of a previous
    // one that filled the width begins a line anyway).
    bool begins_line = false;
    // The pattern's matches, drawn in standout; none when nullptr.
    RowMatches* matches = nullptr;
};

// The next row from the reader's position. A row that begins with the
// newline of a previous row that filled the width (swallow_newline) takes it
// first; swallow_newline is then rewritten unless the input ended.
//
// Folded, a row holds what fits in the width. Chopped (layout.chop_lines),
// a row is one input line seen from its column layout.shift on, cut at the
// width: the rest of the line up to its line feed is passed over, and only
// the colour sequences in what is passed over (before the window or after
// it) are kept, so that the text's colours stand as the whole line leaves
// them. Tabs that the window or the number column would move off the
// terminal's tab stops are written as blanks.
Row read_display_line(Reader& reader, const RowLayout& layout, bool& swallow_newline,
                      const RowStart& start = {});

// Whether an input line begins at place: the bytes between the line feed
// before it (or the start of the input) and place are carriage returns, or
// the input's leading form feed, which the text begins after. An input that
// cannot go back is taken to stand at the start of a line. The reader stands
// at place, and is left there.
bool line_begins_at(Reader& reader, const TextPosition& place);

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
// folded line is passed a row at a time, a chopped line is one row), never
// before top: top itself when fewer rows lie between. lines <= 0 gives from.
// The reader is left anywhere: the caller seeks next. found, when given, is
// set to the rows between the place and from. starts, when given, keeps
// where rows begin in a long line, for the next call.
TextPosition display_lines_before(Reader& reader, const RowLayout& layout,
                                  const TextPosition& from, int64_t lines,
                                  const TextPosition& top, int64_t* found = nullptr,
                                  RowStarts* starts = nullptr);

// The columns of the line's text (as the chopped rows count them, from 0 at
// the line's start) that the bytes [shown_start, shown_end) of its shown text
// stand in (see ShownText: colour sequences left out, an overstruck
// character once, carriage returns dropped): first the column the first byte
// begins at, then the one after the last. line is the start of the line. The
// reader is left anywhere: the caller seeks next.
struct ColumnSpan {
    int64_t start = 0;
    int64_t end = 0;
};
ColumnSpan shown_columns(Reader& reader, const RowLayout& layout, const TextPosition& line,
                         int64_t shown_start, int64_t shown_end);

}  // namespace leaf
