#include "screen/display_line.h"

#include <algorithm>
#include <cstring>

#include "platform/terminal.h"
#include "screen/columns.h"
#include "screen/matches.h"
#include "screen/plain_run.h"

namespace leaf {

int64_t line_number_at(const TextPosition& place) { return place.line + 1; }

namespace {

constexpr uint8_t escape = 0x1b;

// ESC [7m and ESC [27m: a match's standout, begun and ended without touching
// the colours the text has set (a reset would end them too).
constexpr char match_on[] = "\x1b[7m";
constexpr char match_off[] = "\x1b[27m";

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

// An SGR sequence that resets every attribute: ESC [m, ESC [0m, ESC [0;0m.
bool is_reset(const uint8_t* sequence, int n) {
    for (int i = 2; i < n - 1; ++i)
        if (sequence[i] != '0' && sequence[i] != ';') return false;
    return true;
}

// The row as it is built: the bytes shown, the column the cursor reaches,
// the look that the last bytes are shown in, and whether a match's standout
// is on.
struct LineBuilder {
    Row row;
    Look look;
    bool standout = false;
    int capacity = row_capacity;
    // Bytes that count in no capacity: the number column, the standout.
    int extra = 0;
    // Where the colour sequences kept since the last thing written begin.
    size_t kept_from = 0;

    int stored() const { return static_cast<int>(row.bytes.size()) - extra; }
    // n bytes in the look next fit, with the change to them and the change
    // back to the plain look after them.
    bool has_room(int n, Look next) const {
        // Plain text in the plain look, most of what is shown, changes none.
        if (look == Look{} && next == Look{}) return stored() + n <= capacity;
        return stored() + look_change_length(look, next) + n + look_change_length(next, Look{}) <=
               capacity;
    }
    bool full() const { return !has_room(1, Look{}); }
    void put_extra(const char* text, size_t n) {
        row.bytes.append(text, n);
        extra += static_cast<int>(n);
        kept_from = row.bytes.size();
    }
    // The standout of a match begins or ends before what is put next.
    void mark(bool on) {
        if (on != standout) turn_standout(on);
    }
    void turn_standout(bool on) {
        if (on && row.bytes.empty()) row.starts_marked = true;
        if (on)
            put_extra(match_on, sizeof match_on - 1);
        else
            put_extra(match_off, sizeof match_off - 1);
        standout = on;
    }
    void put(const uint8_t* bytes, int n, Look next) {
        char change[look_change_size];
        const int k = look_change(look, next, change);
        row.bytes.append(change, static_cast<size_t>(k));
        if (n > 0) row.bytes.append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(n));
        look = next;
        kept_from = row.bytes.size();
    }
    void put(uint8_t c) {
        if (look == Look{}) {
            row.bytes.push_back(static_cast<char>(c));
            kept_from = row.bytes.size();
            return;
        }
        put(&c, 1, Look{});
    }
    // n blanks, of which uncounted count in no capacity.
    void put_blanks(int n, int uncounted = 0) {
        if (look != Look{}) put(nullptr, 0, Look{});
        row.bytes.append(static_cast<size_t>(n), ' ');
        extra += std::max(0, uncounted);
        kept_from = row.bytes.size();
    }
    // A colour sequence the text passes on.
    void put_colour(const uint8_t* bytes, int n) {
        put(bytes, n, look);
        row.sets_colours = true;
        // A reset among the text's colours would end the standout too.
        if (standout) put_extra(match_on, sizeof match_on - 1);
    }
    // A colour sequence of text that is not shown (before the window of a
    // chopped line or after it), kept so that the text's colours stand as
    // they would: a reset makes the ones kept before it pointless. Dropped
    // when there is no room.
    void keep_colour(const uint8_t* bytes, int n) {
        if (is_reset(bytes, n) && kept_from < row.bytes.size()) row.bytes.resize(kept_from);
        if (!has_room(n, look)) return;
        row.bytes.append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(n));
        row.sets_colours = true;
    }
    // What is shown ends here: no look, no standout outlasts it.
    void close() {
        put(nullptr, 0, Look{});
        mark(false);
    }
    Row finish() {
        close();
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
    bool form;  // a visible form: ASCII, a column a byte, so that part of it can be shown
    char form_bytes[shown_form_size];
};

void bytes_of(const uint8_t* window, const Shown& shown, Look current, ShownBytes& out) {
    out.bytes = window;
    out.length = shown.length;
    out.look = Look{};
    out.form = false;
    const int form = shown_form(window, shown, out.form_bytes);
    if (form > 0) {
        out.bytes = reinterpret_cast<const uint8_t*>(out.form_bytes);
        out.length = form;
        out.form = true;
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

// Whether the things of a row, asked in order, lie in matches: an answer
// holds for the things that follow up to where the matches say it may
// change. Past what the matches know (the window of a chopped line far
// from its start, a line longer than they read) they are prepared again
// where the row has got to.
class MarkCursor {
public:
    MarkCursor(RowMatches* matches, Reader& stream) : matches_(matches), stream_(stream) {}
    // The thing of the bytes [start, end), which end at the read position.
    bool marked(int64_t start, int64_t end) {
        if (!matches_ || end <= until_) return on_;
        matches_->prepare(stream_, false);
        on_ = matches_->marked(start, end, until_);
        return on_;
    }
    // The thing whose bytes began at start and end at the read position.
    bool marked(int64_t start) { return matches_ && marked(start, stream_.position().offset); }

private:
    RowMatches* matches_;
    Reader& stream_;
    int64_t until_ = -1;
    bool on_ = false;
};

// After a line that filled the width: the colour sequences and zero-width
// characters that follow still belong to it (a line of exactly the width
// that ends its colour, a combining mark on the last character), so that
// they do not make a line of their own. After a tab only colours: nothing
// is written in the last column for a mark to combine with.
void take_zero_width(Reader& stream, LineBuilder& line, bool after_tab, MarkCursor& marks) {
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
        const int64_t start = stream.position().offset;
        take(stream, shown.length);
        if (shown.kind == Shown::Kind::colour) {
            line.put_colour(out.bytes, out.length);
        } else {
            line.mark(marks.marked(start));
            line.put(out.bytes, out.length, out.look);
        }
    }
}

// The ESC in hand begins a colour sequence: it is taken whole and kept.
// Anything else after the ESC is left.
void keep_sequence(Reader& stream, int c, LineBuilder& line) {
    uint8_t window[shown_window];
    const Shown shown = shown_ahead(stream, c, window);
    if (shown.kind != Shown::Kind::colour) return;
    take(stream, shown.length - 1);
    line.keep_colour(window, shown.length);
}

// Passes over the rest of a chopped line, up to and with its line feed,
// keeping its colour sequences; true when the line feed ended it, false at
// the end of the input. Long lines go by a block at a time.
bool pass_over_line(Reader& stream, LineBuilder& line) {
    line.close();
    for (;;) {
        if (stream.has_pushback()) {
            const int c = stream.next();
            if (c == end_of_input) return false;
            if (c == '\n') return true;
            if (c == escape) keep_sequence(stream, c, line);
            continue;
        }
        check_break();
        if (!stream.fill()) return false;
        const uint8_t* bytes = stream.buffered();
        const auto count = static_cast<size_t>(stream.buffered_count());
        const auto* line_feed = static_cast<const uint8_t*>(std::memchr(bytes, '\n', count));
        const int64_t stretch = line_feed ? line_feed - bytes : static_cast<int64_t>(count);
        const auto* esc =
            static_cast<const uint8_t*>(std::memchr(bytes, escape, static_cast<size_t>(stretch)));
        if (esc) {
            // The sequence is looked at through the reader, which sees past
            // the buffer's end.
            stream.advance(esc - bytes, 0);
            keep_sequence(stream, stream.next(), line);
            continue;
        }
        if (line_feed) {
            stream.advance(stretch + 1, 1);
            return true;
        }
        stream.advance(stretch, 0);
    }
}

// Passes over printable ASCII at the read position, up to columns of it,
// all at once: the text before the window of a chopped line scrolled far to
// the right. The last byte is left when a backspace may follow it. Returns
// the columns passed.
int64_t pass_plain_text(Reader& stream, int64_t columns) {
    if (columns <= 0 || stream.has_pushback() || stream.buffered_count() == 0) return 0;
    check_break();
    const uint8_t* bytes = stream.buffered();
    const int64_t count = std::min(stream.buffered_count(), columns);
    int64_t n = plain_run(bytes, count);
    if (n > 0 && (n == stream.buffered_count() || bytes[n] == '\b' || bytes[n] == '\r')) --n;
    stream.advance(n, 0);
    return n;
}

// The number column: the number right-aligned and a blank, or blanks alone
// for a row that begins no line (number 0) and where a number would leave
// the text fewer than two of the width's columns. Returns its columns.
int put_number(LineBuilder& line, int64_t number, int width) {
    char digits[24];
    int n = 0;
    for (int64_t rest = number; rest > 0 && n < static_cast<int>(sizeof digits); rest /= 10)
        digits[n++] = static_cast<char>('0' + rest % 10);
    if (std::max(n, number_digits) + 1 > width - 2) n = 0;
    char column[sizeof digits + 1];
    int used = 0;
    for (int pad = number_digits - n; pad > 0; --pad) column[used++] = ' ';
    while (n > 0) column[used++] = digits[--n];
    column[used++] = ' ';
    line.put_extra(column, static_cast<size_t>(used));
    return used;
}

}  // namespace

Row read_display_line(Reader& stream, const RowLayout& layout, bool& swallow_newline,
                      const RowStart& start) {
    LineBuilder line;
    line.capacity = capacity_of(layout);
    Row& row = line.row;
    // Room for a row of the width, and some colours: it seldom grows.
    row.bytes.reserve(static_cast<size_t>(layout.columns) + 64);
    const int width = layout.columns;
    const bool chop = layout.chop_lines;
    const bool fold = layout.fold_lines && !chop;
    const bool cut = fold || chop;  // the width ends the row
    const int64_t shift = chop ? std::max<int64_t>(0, layout.shift) : 0;
    RowMatches* matches = start.matches;
    MarkCursor marks(matches, stream);

    int c = stream.next();
    bool begins_line = start.begins_line;
    // The previous line filled the width and the terminal has already moved
    // to the next screen line: its newline would show as an empty line.
    if (swallow_newline && c == '\n') {
        c = stream.next();
        begins_line = true;
    }
    if (c == end_of_input) {
        row.end_of_input = true;
        return std::move(row);
    }
    // The row's text begins at the byte in hand.
    stream.unread(c);
    const TextPosition text_start = stream.position();
    // A chopped line seen from a column on is looked at around the window
    // once the row gets there, unless the stream holds it whole.
    if (matches) matches->prepare(stream, begins_line, shift == 0);
    c = stream.next();

    int origin = 0;  // the column the text begins at
    if (layout.line_numbers)
        origin = put_number(line, begins_line ? line_number_at(text_start) : 0, width);
    // The column of the text (from the line's start when chopped, from the
    // row's when folded) the next thing begins at. Without a number column
    // or a window it is the cursor's column, and a backspace takes it below
    // 0; with either the cursor stands at origin plus what of it lies past
    // the window's left edge, and a backspace never takes it below 0.
    int64_t text_column = 0;
    const bool clamped = origin > 0 || shift > 0;
    row.column = static_cast<int16_t>(origin);
    bool printed = true;  // the cursor last moved by writing, not by a tab
    bool chopped = false;  // the rest of the line is passed over
    for (;;) {
        if (line.full()) {
            // A full line. The newline right after it ends it; any other byte
            // goes back to begin the next piece (an end of input pushes
            // nothing, and the next call meets it again). A chopped line
            // passes over the rest.
            if (chop) {
                stream.unread(c);
                chopped = true;
            } else if (c == '\n') {
                row.ends_line = true;
            } else {
                stream.unread(c);
            }
            break;
        }
        if (c == end_of_input) return line.finish();
        if (c == '\n') {
            row.ends_line = true;
            break;
        }
        printed = true;
        const int64_t thing_start = stream.position().offset - 1;
        if (c == '\t') {
            const int64_t stop = (text_column | 7) + 1;
            if (!clamped || stop > shift) {
                int target = clamped ? static_cast<int>(origin + (stop - shift))
                                     : static_cast<int>(stop);
                // Past the last tab stop the terminal stops the tab in the
                // last column (a width that is no multiple of 8).
                if (cut && target > width) target = width;
                const bool marked = marks.marked(thing_start);
                // The terminal's tab stops are the line's while the text
                // begins on one and the tab begins inside the window.
                const bool on_stops = !clamped || (((origin - shift) & 7) == 0 && text_column >= shift);
                const int blanks = std::max(0, target - row.column);
                if (on_stops && (!marked || row.column < 0)) {
                    line.mark(false);
                    line.put(static_cast<uint8_t>(c));
                    row.moves_without_writing = true;
                    printed = false;
                } else if (on_stops) {
                    // A match shows on blanks, which a tab does not write;
                    // they take the tab's place in the row's capacity and
                    // end the row as it would, so that the match moves no
                    // row's end.
                    line.mark(true);
                    line.put_blanks(blanks, blanks - 1);
                    printed = false;
                } else {
                    if (!line.has_room(blanks, Look{})) {
                        stream.unread(c);
                        chopped = chop;
                        break;
                    }
                    line.mark(marked);
                    line.put_blanks(blanks);
                }
                row.column = static_cast<int16_t>(target);
            }
            text_column = stop;
        } else if (c == '\b') {
            // Clamped, the cursor stops at the line's first column, as the
            // terminal's stops at its own.
            const int64_t before = text_column;
            text_column = clamped ? std::max<int64_t>(0, before - 1) : before - 1;
            if (!clamped || before > shift) {
                line.put(static_cast<uint8_t>(c));
                --row.column;
                row.moves_without_writing = true;
            }
        } else if (c >= 0x20 && c < 0x7f && !backspace_ahead(stream)) {
            if (shift > 0 && text_column < shift) {
                text_column += 1 + pass_plain_text(stream, shift - text_column - 1);
            } else {
                line.mark(marks.marked(thing_start, thing_start + 1));
                line.put(static_cast<uint8_t>(c));
                ++row.column;
                ++text_column;
            }
        } else {
            uint8_t window[shown_window];
            ShownBytes out;
            Shown shown;
            if (c == '\f' && layout.formfeed_stops) {
                // ^L takes two bytes and two columns.
                static constexpr char caret_l[] = "^L";
                shown.kind = Shown::Kind::caret;
                shown.length = 1;
                shown.columns = 2;
                out.bytes = reinterpret_cast<const uint8_t*>(caret_l);
                out.length = 2;
                out.look = Look{};
                out.form = true;
            } else {
                shown = shown_ahead(stream, c, window);
                bytes_of(window, shown, line.look, out);
            }
            const int64_t end_column = text_column + shown.columns;
            if (shown.columns == 0) {
                // A colour sequence, a zero-width character: before the
                // window only colours are kept.
                const bool colour = shown.kind == Shown::Kind::colour;
                if (shift > 0 && text_column < shift) {
                    take(stream, shown.length - 1);
                    if (colour) line.keep_colour(out.bytes, out.length);
                } else if (!line.has_room(out.length, out.look)) {
                    stream.unread(c);
                    chopped = chop;
                    break;
                } else {
                    take(stream, shown.length - 1);
                    if (colour) {
                        line.put_colour(out.bytes, out.length);
                    } else {
                        line.mark(marks.marked(thing_start));
                        line.put(out.bytes, out.length, out.look);
                    }
                }
            } else if (shift > 0 && end_column <= shift) {
                take(stream, shown.length - 1);
            } else {
                // What of it lies in the window: all of it, or (at the
                // window's left edge) its last columns, a visible form's last
                // characters or blanks in place of a wide one.
                const int64_t first = shift > 0 ? std::max(text_column, shift) : text_column;
                int visible = static_cast<int>(end_column - first);
                const uint8_t* bytes = out.bytes;
                int length = out.length;
                Look look = out.look;
                const bool partial = first > text_column;
                if (partial && out.form) {
                    bytes += length - visible;
                    length = visible;
                }
                // ^L begun in the last column of a folded row is written
                // whole, and passes the width.
                const bool whole_caret_l = fold && c == '\f';
                if (cut && !whole_caret_l && row.column + visible > width) {
                    // A form wider than all the text's columns is cut at
                    // them, or it would never find a row to fit in.
                    const int room = width - row.column;
                    if (row.column == origin && out.form && room > 0) {
                        visible = room;
                        length = room;
                    } else {
                        stream.unread(c);
                        chopped = chop;
                        break;
                    }
                }
                const int blanks = partial && !out.form ? visible : 0;
                if (!line.has_room(blanks > 0 ? blanks : length, look)) {
                    stream.unread(c);
                    chopped = chop;
                    break;
                }
                take(stream, shown.length - 1);
                line.mark(marks.marked(thing_start));
                if (blanks > 0)
                    line.put_blanks(blanks);
                else
                    line.put(bytes, length, look);
                row.column = static_cast<int16_t>(row.column + visible);
                if (c == '\f' && layout.formfeed_stops && row.form_feeds < INT16_MAX)
                    ++row.form_feeds;
            }
            text_column = end_column;
        }
        if (cut && row.column >= width) {
            if (row.column == width) {
                take_zero_width(stream, line, !printed, marks);
                row.filled_width = true;
                row.ends_in_tab = !printed;
            }
            chopped = chop;
            break;
        }
        c = stream.next();
    }
    if (chopped && !pass_over_line(stream, line)) return line.finish();
    if (chopped) row.ends_line = true;
    swallow_newline = fold && row.filled_width;
    return line.finish();
}

bool line_begins_at(Reader& reader, const TextPosition& place) {
    if (place.offset == 0 || !reader.can_go_back()) return true;
    // The last byte before end that is no carriage return, and where it
    // stands; -1 when there is none.
    auto last_byte_before = [&](int64_t end, int64_t& at) {
        while (end > 0) {
            constexpr int64_t look_back = 64;
            const int64_t begin = std::max<int64_t>(0, end - look_back);
            if (!reader.seek({begin, unknown_line})) return -1;
            int found = -1;
            for (int64_t offset = begin; offset < end && reader.fill();) {
                const int64_t n = std::min(reader.buffered_count(), end - offset);
                const uint8_t* bytes = reader.buffered();
                for (int64_t i = 0; i < n; ++i) {
                    if (bytes[i] == '\r') continue;
                    found = bytes[i];
                    at = offset + i;
                }
                reader.advance(n, 0);
                offset += n;
            }
            if (found >= 0) return found;
            end = begin;
        }
        return -1;
    };
    int64_t at = 0;
    const int before = last_byte_before(place.offset, at);
    bool begins = before < 0 || before == '\n';
    // The text begins after a leading form feed.
    if (before == '\f') begins = last_byte_before(at, at) < 0;
    reader.seek(place);
    return begins;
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
// by arithmetic while lines fold at the width (and neither chopped nor
// numbered): such a row is the width's bytes, and the byte after it, plain
// too, is no backspace that would make its last character overstruck, nor a
// line feed that the row would take. Gives how many such rows begin at the
// reader's position (within its buffer), up to before end.
int64_t plain_rows_ahead(Reader& reader, const RowLayout& layout, int64_t end) {
    if (reader.has_pushback()) return 0;
    const int64_t width = layout.columns;
    const int64_t plain = plain_run(reader.buffered(), reader.buffered_count());
    if (plain <= width) return 0;
    const int64_t rows = (plain - 1) / width;
    const int64_t before_end = (end - reader.position().offset + width - 1) / width;
    return std::min(rows, before_end);
}

// Reads display lines from start and gives visit the place each begins, until
// one would begin at end or after it, the input ends, or visit returns false
// (the reader then stands after the line visited last). begins_line: an
// input line begins at start.
// A line that filled the width has its line feed taken at once, so that the
// next line begins after it, as it is shown.
template <typename Visit>
void for_each_display_line(Reader& reader, const RowLayout& layout, const TextPosition& start,
                           bool begins_line, int64_t end, Visit visit) {
    reader.seek(start);
    bool swallow_newline = false;
    const bool plain_rows =
        layout.fold_lines && !layout.chop_lines && !layout.line_numbers && layout.columns > 0;
    for (;;) {
        check_break();
        if (reader.position().offset >= end) return;
        if (plain_rows && !swallow_newline) {
            if (reader.buffered_count() == 0) reader.fill();
            for (int64_t rows = plain_rows_ahead(reader, layout, end); rows > 0; --rows) {
                const TextPosition here = reader.position();
                reader.advance(layout.columns, 0);
                if (!visit(here)) return;
                begins_line = false;
            }
            if (reader.position().offset >= end) return;
        }
        const TextPosition here = reader.position();
        // Carriage returns alone before the end make no display line.
        const Row row = read_display_line(reader, layout, swallow_newline, {begins_line, nullptr});
        if (row.end_of_input || !visit(here)) return;
        begins_line = row.ends_line;
        if (swallow_newline) {
            // Taken, or not there: either way the next row begins afresh.
            const int c = reader.next();
            if (c == '\n')
                begins_line = true;
            else
                reader.unread(c);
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
        // The number column's width depends on whether a row begins a line;
        // a kept row start, and the top, may stand inside one.
        bool begins_line = stretch.offset == line.offset;
        if (stretch.offset < top.offset) {
            stretch = top;
            begins_line = !layout.line_numbers || line_begins_at(reader, top);
        }
        if (starts) starts->extend(layout, line, line_runs_to);
        int64_t count = 0;
        const bool remembered = lines <= most_remembered;
        for_each_display_line(reader, layout, stretch, begins_line, end,
                              [&](const TextPosition& row) {
                                  if (remembered)
                                      last_rows[static_cast<size_t>(count % lines)] = row;
                                  ++count;
                                  if (starts) starts->note(row);
                                  return true;
                              });
        if (count >= lines) {
            if (remembered) {
                place = last_rows[static_cast<size_t>((count - lines) % lines)];
            } else {
                int64_t skip = count - lines;
                for_each_display_line(reader, layout, stretch, begins_line, end,
                                      [&](const TextPosition& row) {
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

ColumnSpan shown_columns(Reader& reader, const RowLayout& layout, const TextPosition& line,
                         int64_t shown_start, int64_t shown_end) {
    ColumnSpan span;
    reader.seek(line);
    int64_t column = 0;
    int64_t shown = 0;  // bytes of the shown text before the thing in hand
    bool started = false;
    for (;;) {
        const int c = reader.next();
        if (c == end_of_input || c == '\n') break;
        // The columns and shown bytes of the thing c begins.
        int64_t columns = 0;
        int64_t bytes = 1;
        if (c == '\t') {
            columns = ((column | 7) + 1) - column;
        } else if (c == '\b') {
            columns = -1;
        } else if (c == '\f') {
            columns = layout.formfeed_stops ? 2 : 0;
        } else if (c >= 0x20 && c < 0x7f && !backspace_ahead(reader)) {
            columns = 1;
        } else {
            uint8_t window[shown_window];
            const Shown thing = shown_ahead(reader, c, window);
            take(reader, thing.length - 1);
            columns = thing.columns;
            bytes = thing.kind == Shown::Kind::colour       ? 0
                    : thing.kind == Shown::Kind::overstrike ? thing.shown_length
                                                            : thing.length;
        }
        if (!started && shown + bytes > shown_start) {
            span.start = column;
            started = true;
        }
        shown += bytes;
        column += columns;
        if (started && shown >= shown_end) break;
    }
    if (!started) span.start = column;
    span.end = std::max(column, span.start);
    return span;
}

}  // namespace leaf
