#include "screen/display_line.h"

#include <algorithm>
#include <cstring>

#include "platform/terminal.h"
#include "screen/columns.h"
#include "screen/plain_run.h"

namespace leaf {

namespace {

constexpr uint8_t escape = 0x1b;

// The attributes that overstrike gives a run of characters.
struct Look {
    bool bold = false;
    bool underline = false;
    friend bool operator==(const Look&, const Look&) = default;
};

// The SGR sequence that turns one look into another ("" when they are the
// same): ESC [22;24m at the longest.
constexpr int look_change_size = 8;
int look_change(Look from, Look to, char out[look_change_size]) {
    if (from == to) return 0;
    int n = 0;
    out[n++] = escape;
    out[n++] = '[';
    auto add = [&](const char* code) {
        if (n > 2) out[n++] = ';';
        for (const char* p = code; *p; ++p) out[n++] = *p;
    };
    if (from.bold && !to.bold) add("22");
    if (from.underline && !to.underline) add("24");
    if (!from.bold && to.bold) add("1");
    if (!from.underline && to.underline) add("4");
    out[n++] = 'm';
    return n;
}

int look_change_length(Look from, Look to) {
    char out[look_change_size];
    return look_change(from, to, out);
}

// The row as it is built: the bytes shown, the column the cursor reaches,
// the look that the last bytes are shown in.
struct LineBuilder {
    Row row;
    Look look;

    int stored() const { return static_cast<int>(row.bytes.size()); }
    // n bytes in the look next fit, with the change to them and the change
    // back to the plain look after them.
    bool has_room(int n, Look next) const {
        return stored() + look_change_length(look, next) + n + look_change_length(next, Look{}) <=
               row_capacity;
    }
    bool full() const { return !has_room(1, Look{}); }
    void put(const uint8_t* bytes, int n, Look next) {
        char change[look_change_size];
        const int k = look_change(look, next, change);
        row.bytes.append(change, static_cast<size_t>(k));
        if (n > 0) row.bytes.append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(n));
        look = next;
    }
    void put(uint8_t c) {
        if (look == Look{}) {
            row.bytes.push_back(static_cast<char>(c));
            return;
        }
        put(&c, 1, Look{});
    }
    // The row is done: no look outlasts it.
    Row finish() {
        put(nullptr, 0, Look{});
        return std::move(row);
    }
};

// The bytes next() will give from the read position on, carriage
// returns left out, after the byte in hand (first, or -1 for none): up to
// size of them. more tells that the input goes on past them.
int window_ahead(Reader& stream, int first, uint8_t* window, int size, bool& more) {
    int n = 0;
    if (first >= 0) window[n++] = static_cast<uint8_t>(first);
    for (int ahead = 0; n < size; ++ahead) {
        if (ahead == InputStream::peek_limit) break;  // a run of carriage returns
        const int c = stream.peek(ahead);
        if (c == end_of_input) {
            more = false;
            return n;
        }
        if (c != '\r') window[n++] = static_cast<uint8_t>(c);
        // Nothing shown goes on past the end of its line: the bytes after
        // it are not looked at (a pipe may not have them yet).
        if (c == '\n') {
            more = false;
            return n;
        }
    }
    more = true;
    return n;
}

// What the input shows from the byte in hand (or, first -1, from the read
// position) on. A small window tells for most characters; the longest
// colour sequences and overstrike chains need a whole one.
Shown shown_ahead(Reader& stream, int first, uint8_t* window) {
    constexpr int small_window = 8;
    bool more = false;
    int available = window_ahead(stream, first, window, small_window, more);
    if (available == 0) return Shown{};
    Shown shown = next_shown(window, available, more, Reading::text);
    if (shown.kind == Shown::Kind::incomplete) {
        // Taken as it stands when even a whole window cannot tell (a run of
        // carriage returns longer than the look ahead).
        available = window_ahead(stream, first, window, shown_window, more);
        shown = next_shown(window, available, false, Reading::text);
    }
    return shown;
}

// The next byte next() gives is a backspace: the character in hand may be
// overstruck.
bool backspace_ahead(Reader& stream) {
    for (int ahead = 0; ahead < InputStream::peek_limit; ++ahead) {
        const int c = stream.peek(ahead);
        if (c != '\r') return c == '\b';
    }
    return false;
}

// Takes n bytes that were looked at, as next() gives them.
void take(Reader& stream, int n) {
    for (int i = 0; i < n; ++i) stream.next();
}

// The bytes of a shown thing, written into the line in its look: a visible
// form, the character an overstrike shows, or the bytes themselves.
struct ShownBytes {
    const uint8_t* bytes;
    int length;
    Look look;
    char form[shown_form_size];
};

void bytes_of(const uint8_t* window, const Shown& shown, Look current, ShownBytes& out) {
    out.bytes = window;
    out.length = shown.length;
    out.look = Look{};
    const int form = shown_form(window, shown, out.form);
    if (form > 0) {
        out.bytes = reinterpret_cast<const uint8_t*>(out.form);
        out.length = form;
    } else if (shown.kind == Shown::Kind::overstrike) {
        out.bytes = window + shown.shown_at;
        out.length = shown.shown_length;
        out.look = {shown.bold, shown.underline};
    } else if (shown.columns == 0) {
        // A colour sequence or a zero-width character (a combining mark)
        // does not break the run it stands in.
        out.look = current;
    }
}

// After a line that filled the width: the colour sequences and zero-width
// characters that follow still belong to it (a line of exactly the width
// that ends its colour, a combining mark on the last character), so that
// they do not make a line of their own. After a tab only colours: nothing
// is written in the last column for a mark to combine with.
void take_zero_width(Reader& stream, LineBuilder& line, bool after_tab) {
    for (;;) {
        const int next = stream.peek(0);
        if (next != escape && (next < 0x80 || after_tab)) return;
        uint8_t window[shown_window];
        const Shown shown = shown_ahead(stream, -1, window);
        const bool zero_width =
            shown.kind == Shown::Kind::colour ||
            (!after_tab && shown.kind == Shown::Kind::character && shown.columns == 0);
        if (!zero_width) return;
        ShownBytes out;
        bytes_of(window, shown, line.look, out);
        if (!line.has_room(out.length, out.look)) return;
        take(stream, shown.length);
        line.put(out.bytes, out.length, out.look);
        if (shown.kind == Shown::Kind::colour) line.row.sets_colours = true;
    }
}

}  // namespace

Row read_display_line(Reader& stream, const RowLayout& layout, bool& swallow_newline) {
    LineBuilder line;
    Row& row = line.row;
    const int16_t width = layout.columns;
    const bool fold = layout.fold_lines;

    int c = stream.next();
    // The previous line filled the width and the terminal has already moved
    // to the next screen line: its newline would show as an empty line.
    if (swallow_newline && c == '\n') c = stream.next();
    bool printed = true;  // the cursor last moved by writing, not by a tab
    for (;;) {
        if (line.full()) {
            // A full line. The newline right after it ends it; any other byte
            // goes back to begin the next piece (an end of input pushes
            // nothing, and the next call meets it again).
            if (c != '\n') stream.unread(c);
            break;
        }
        if (c == end_of_input) {
            if (line.stored() == 0) {
                row.end_of_input = true;
                return std::move(row);
            }
            return line.finish();
        }
        if (c == '\n') break;
        printed = true;
        if (c == '\f' && layout.formfeed_stops) {
            // ^L takes two bytes; with one place left it starts the next piece.
            static constexpr uint8_t caret_l[] = {'^', 'L'};
            if (!line.has_room(sizeof caret_l, Look{})) {
                stream.unread(c);
                break;
            }
            line.put(caret_l, sizeof caret_l, Look{});
            row.column = static_cast<int16_t>(row.column + 2);
            if (row.form_feeds < INT16_MAX) ++row.form_feeds;
        } else if (c == '\t') {
            line.put(static_cast<uint8_t>(c));
            row.column = static_cast<int16_t>((row.column | 7) + 1);
            // Past the last tab stop the terminal stops the tab in the last
            // column (a width that is no multiple of 8).
            if (fold && row.column > width) row.column = width;
            row.moves_without_writing = true;
            printed = false;
        } else if (c == '\b') {
            line.put(static_cast<uint8_t>(c));
            --row.column;
            row.moves_without_writing = true;
        } else if (c >= 0x20 && c < 0x7f && !backspace_ahead(stream)) {
            line.put(static_cast<uint8_t>(c));
            ++row.column;
        } else {
            uint8_t window[shown_window];
            const Shown shown = shown_ahead(stream, c, window);
            ShownBytes out;
            bytes_of(window, shown, line.look, out);
            // A thing that does not fit in what is left of the width starts
            // the next display line, and so does one that does not fit in
            // the buffer.
            const bool too_wide = fold && row.column + shown.columns > width;
            if (too_wide || !line.has_room(out.length, out.look)) {
                stream.unread(c);
                break;
            }
            take(stream, shown.length - 1);
            line.put(out.bytes, out.length, out.look);
            row.column = static_cast<int16_t>(row.column + shown.columns);
            if (shown.kind == Shown::Kind::colour) row.sets_colours = true;
        }
        if (fold && row.column >= width) {
            if (row.column == width) {
                take_zero_width(stream, line, !printed);
                row.filled_width = true;
                row.ends_in_tab = !printed;
            }
            break;
        }
        c = stream.next();
    }
    swallow_newline = row.filled_width;
    return line.finish();
}

bool RowStarts::line_of(const RowLayout& layout, int64_t offset, TextPosition& line) const {
    if (line_.offset < 0 || !(layout == layout_)) return false;
    if (offset < line_.offset || offset > extent_) return false;
    line = line_;
    return true;
}

void RowStarts::extend(const RowLayout& layout, const TextPosition& line, int64_t offset) {
    if (!(layout == layout_) || line.offset != line_.offset) {
        clear();
        layout_ = layout;
        line_ = line;
    }
    if (offset > extent_) extent_ = offset;
}

TextPosition RowStarts::row_before(const TextPosition& line, int64_t offset) const {
    if (line.offset != line_.offset) return line;
    auto at = std::upper_bound(rows_.begin(), rows_.end(), offset,
                               [](int64_t value, const TextPosition& p) { return value < p.offset; });
    return at == rows_.begin() ? line : *(at - 1);
}

void RowStarts::note(const TextPosition& row) {
    if (row.offset <= line_.offset || row.offset > extent_) return;
    auto at = std::lower_bound(rows_.begin(), rows_.end(), row.offset,
                               [](const TextPosition& p, int64_t value) { return p.offset < value; });
    const int64_t before = at == rows_.begin() ? line_.offset : (at - 1)->offset;
    const int64_t after = at == rows_.end() ? INT64_MAX : at->offset;
    if (row.offset - before < spacing_ || after - row.offset < spacing_) return;
    rows_.insert(at, row);
    if (rows_.size() < capacity) return;
    size_t kept = 0;
    for (size_t i = 1; i < rows_.size(); i += 2) rows_[kept++] = rows_[i];
    rows_.resize(kept);
    spacing_ *= 2;
}

namespace {

// Rows of plain text only (printable ASCII, a column each) are passed over
// by arithmetic while lines fold at the width: such a row is the width's
// bytes, and the byte after it, plain too, is no backspace that would make
// its last character overstruck, nor a line feed that the row would take.
// Gives how many such rows begin at the reader's position (within its
// buffer), up to before end.
int64_t plain_rows_ahead(Reader& reader, const RowLayout& layout, int64_t end) {
    if (!layout.fold_lines || layout.columns <= 0 || reader.has_pushback()) return 0;
    const int64_t width = layout.columns;
    const int64_t plain = plain_run(reader.buffered(), reader.buffered_count());
    if (plain <= width) return 0;
    const int64_t rows = (plain - 1) / width;
    const int64_t before_end = (end - reader.position().offset + width - 1) / width;
    return std::min(rows, before_end);
}

// Reads display lines from start and gives visit the place each begins, until
// one would begin at end or after it, the input ends, or visit returns false
// (the reader then stands after the line visited last).
// A line that filled the width has its line feed taken at once, so that the
// next line begins after it, as it is shown.
template <typename Visit>
void for_each_display_line(Reader& reader, const RowLayout& layout, const TextPosition& start,
                           int64_t end, Visit visit) {
    reader.seek(start);
    bool swallow_newline = false;
    for (;;) {
        check_break();
        if (reader.position().offset >= end) return;
        if (!swallow_newline && reader.buffered_count() == 0) reader.fill();
        if (!swallow_newline) {
            for (int64_t rows = plain_rows_ahead(reader, layout, end); rows > 0; --rows) {
                const TextPosition here = reader.position();
                reader.advance(layout.columns, 0);
                if (!visit(here)) return;
            }
            if (reader.position().offset >= end) return;
        }
        const TextPosition here = reader.position();
        // Carriage returns alone before the end make no display line.
        if (read_display_line(reader, layout, swallow_newline).end_of_input || !visit(here))
            return;
        if (swallow_newline) {
            // Taken, or not there: either way the next row begins afresh.
            const int c = reader.next();
            if (c != '\n') reader.unread(c);
            swallow_newline = false;
        }
    }
}

// The start of the line that holds the byte at at, from the kept starts of
// a long line when they know it.
TextPosition line_start(Reader& reader, const RowLayout& layout, RowStarts* starts,
                        const TextPosition& at) {
    TextPosition line;
    if (starts && starts->line_of(layout, at.offset, line)) return {line.offset, at.line};
    line = reader.start_of_line(at);
    if (starts) starts->extend(layout, line, at.offset);
    return line;
}

}  // namespace

TextPosition display_lines_before(Reader& reader, const RowLayout& layout,
                                  const TextPosition& from, int64_t lines,
                                  const TextPosition& top, int64_t* found, RowStarts* starts) {
    const int64_t wanted = lines;
    if (found) *found = 0;
    if (lines <= 0 || from.offset <= top.offset) return from.offset < top.offset ? top : from;
    TextPosition place = top;
    // Input lines are taken from the one that holds from backward, and a
    // long one a stretch at a time, from the nearest row start kept before
    // where the last stretch began; each is read forward, since where its
    // display lines begin depends on everything before them in the line.
    int64_t end = from.offset;
    TextPosition line = line_start(reader, layout, starts, from);
    TextPosition stretch = starts ? starts->row_before(line, end - 1) : line;
    // Where the line is known to run to without a line feed: end, or when
    // end is the start of the next line, the line feed before it.
    int64_t line_runs_to = end;
    // The starts of the last rows counted, as many as are wanted (a screenful
    // or a few), so that the one found needs no second reading.
    constexpr int64_t most_remembered = 4096;
    std::vector<TextPosition> last_rows(static_cast<size_t>(std::min(lines, most_remembered)));
    for (;;) {
        if (stretch.offset < top.offset) stretch = top;
        if (starts) starts->extend(layout, line, line_runs_to);
        int64_t count = 0;
        const bool remembered = lines <= most_remembered;
        for_each_display_line(reader, layout, stretch, end, [&](const TextPosition& row) {
            if (remembered) last_rows[static_cast<size_t>(count % lines)] = row;
            ++count;
            if (starts) starts->note(row);
            return true;
        });
        if (count >= lines) {
            if (remembered) {
                place = last_rows[static_cast<size_t>((count - lines) % lines)];
            } else {
                int64_t skip = count - lines;
                for_each_display_line(reader, layout, stretch, end, [&](const TextPosition& row) {
                    if (skip-- > 0) return true;
                    place = row;
                    return false;
                });
            }
            lines = 0;
            break;
        }
        lines -= count;
        if (stretch.offset <= top.offset) break;
        end = stretch.offset;
        if (stretch.offset > line.offset) {
            // The stretch before, in the same line.
            stretch = starts ? starts->row_before(line, end - 1) : line;
            continue;
        }
        line = line_start(reader, layout, starts, {line.offset - 1, lines_after(line.line, -1)});
        line_runs_to = end - 1;
        stretch = starts ? starts->row_before(line, end - 1) : line;
    }
    if (found) *found = wanted - lines;
    return place;
}

}  // namespace leaf
