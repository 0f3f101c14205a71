#include "screen/display_line.h"

#include <cstring>

#include "input/input_stream.h"
#include "screen/columns.h"
#include "startup/pager_state.h"

namespace leaf {

namespace {

constexpr int line_capacity = line_buffer_size - 1;  // room for the terminating zero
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

// The display line as it is built in line_buffer: the bytes shown, the
// column the cursor reaches, the look that the last bytes are shown in.
struct LineBuilder {
    uint8_t* line = state.line_buffer;
    int stored = 0;
    int16_t column = 0;
    Look look;

    // n bytes in the look next fit, with the change to them and the change
    // back to the plain look after them.
    bool has_room(int n, Look next) const {
        return stored + look_change_length(look, next) + n + look_change_length(next, Look{}) <=
               line_capacity;
    }
    bool full() const { return !has_room(1, Look{}); }
    void put(const uint8_t* bytes, int n, Look next) {
        char change[look_change_size];
        const int k = look_change(look, next, change);
        std::memcpy(line + stored, change, static_cast<size_t>(k));
        stored += k;
        if (n > 0) std::memcpy(line + stored, bytes, static_cast<size_t>(n));
        stored += n;
        look = next;
    }
    void put(uint8_t c) {
        if (look == Look{}) {
            line[stored++] = c;
            return;
        }
        put(&c, 1, Look{});
    }
    // The line is done: no look outlasts it.
    void finish(int16_t& length) {
        put(nullptr, 0, Look{});
        line[stored] = 0;
        length = static_cast<int16_t>(stored);
    }
};

// The bytes next_char will give from the read position on, carriage
// returns left out, after the byte in hand (first, or -1 for none): up to
// size of them. more tells that the input goes on past them.
int window_ahead(InputStream& stream, int first, uint8_t* window, int size, bool& more) {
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
    }
    more = true;
    return n;
}

// What the input shows from the byte in hand (or, first -1, from the read
// position) on. A small window tells for most characters; the longest
// colour sequences and overstrike chains need a whole one.
Shown shown_ahead(InputStream& stream, int first, uint8_t* window) {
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

// The next byte next_char gives is a backspace: the character in hand may be
// overstruck.
bool backspace_ahead(InputStream& stream) {
    for (int ahead = 0; ahead < InputStream::peek_limit; ++ahead) {
        const int c = stream.peek(ahead);
        if (c != '\r') return c == '\b';
    }
    return false;
}

// Takes n bytes that were looked at, as next_char gives them.
void take(InputStream& stream, int n) {
    for (int i = 0; i < n; ++i) next_char(stream);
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
void take_zero_width(InputStream& stream, LineBuilder& line, bool after_tab) {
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
        if (shown.kind == Shown::Kind::colour) state.text_colours = 1;
    }
}

}  // namespace

int16_t read_display_line(InputStream& stream, int16_t& length) {
    LineBuilder line;

    int c = next_char(stream);
    // The previous line filled the width and the terminal has already moved
    // to the next screen line: its newline would show as an empty line.
    if (state.swallow_newline && c == '\n') {
        ++state.current_line;
        c = next_char(stream);
    }
    for (;;) {
        if (line.full()) {
            // A full line. The newline right after it ends it; any other byte
            // goes back to begin the next piece (an end of input pushes
            // nothing, and the next call meets it again).
            if (c == '\n') {
                ++state.current_line;
            } else {
                unread_char(c, stream);
            }
            break;
        }
        if (c == end_of_input) {
            if (line.stored == 0) {
                length = 0;
                return end_of_input_mark;
            }
            line.finish(length);
            return line.column;
        }
        if (c == '\n') {
            ++state.current_line;
            break;
        }
        bool printed = true;  // the cursor moved by writing, not by a tab
        if (c == '\f' && state.formfeed_stops) {
            // ^L takes two bytes; with one place left it starts the next piece.
            static constexpr uint8_t caret_l[] = {'^', 'L'};
            if (!line.has_room(sizeof caret_l, Look{})) {
                unread_char(c, stream);
                break;
            }
            line.put(caret_l, sizeof caret_l, Look{});
            line.column = static_cast<int16_t>(line.column + 2);
            if (state.formfeed_pause < INT16_MAX) ++state.formfeed_pause;
        } else if (c == '\t') {
            line.put(static_cast<uint8_t>(c));
            line.column = static_cast<int16_t>((line.column | 7) + 1);
            // Past the last tab stop the terminal stops the tab in the last
            // column (a width that is no multiple of 8).
            if (state.fold_lines && line.column > state.screen_columns)
                line.column = state.screen_columns;
            printed = false;
        } else if (c == '\b') {
            line.put(static_cast<uint8_t>(c));
            --line.column;
        } else if (c >= 0x20 && c < 0x7f && !backspace_ahead(stream)) {
            line.put(static_cast<uint8_t>(c));
            ++line.column;
        } else {
            uint8_t window[shown_window];
            const Shown shown = shown_ahead(stream, c, window);
            ShownBytes out;
            bytes_of(window, shown, line.look, out);
            // A thing that does not fit in what is left of the width starts
            // the next display line, and so does one that does not fit in
            // the buffer.
            const bool too_wide =
                state.fold_lines && line.column + shown.columns > state.screen_columns;
            if (too_wide || !line.has_room(out.length, out.look)) {
                unread_char(c, stream);
                break;
            }
            take(stream, shown.length - 1);
            line.put(out.bytes, out.length, out.look);
            line.column = static_cast<int16_t>(line.column + shown.columns);
            if (shown.kind == Shown::Kind::colour) state.text_colours = 1;
        }
        if (state.fold_lines && line.column >= state.screen_columns) {
            if (line.column == state.screen_columns) take_zero_width(stream, line, !printed);
            break;
        }
        c = next_char(stream);
    }
    state.swallow_newline = state.fold_lines && line.column == state.screen_columns;
    line.finish(length);
    return line.column;
}

namespace {

// Reads display lines from start and gives visit the place each begins, until
// one would begin at end or after it, the input ends, or visit returns false
// (the stream then stands after the line visited last).
// A line that filled the width has its line feed taken at once, so that the
// next line begins after it, as it is shown.
template <typename Visit>
void for_each_display_line(InputStream& stream, const TextPosition& start, int64_t end,
                           Visit visit) {
    seek_input(stream, start);
    state.swallow_newline = 0;
    for (;;) {
        const TextPosition here = current_position();
        if (here.offset >= end) return;
        // Carriage returns alone before the end make no display line.
        int16_t length = 0;
        if (read_display_line(stream, length) == end_of_input_mark || !visit(here)) return;
        if (state.swallow_newline) {
            const int c = next_char(stream);
            if (c == '\n') {
                ++state.current_line;
                state.swallow_newline = 0;
            } else {
                unread_char(c, stream);
            }
        }
    }
}

}  // namespace

TextPosition display_lines_before(InputStream& stream, const TextPosition& from, int64_t lines,
                                  const TextPosition& top) {
    if (lines <= 0 || from.offset <= top.offset) return from.offset < top.offset ? top : from;
    const int16_t pause = state.formfeed_pause;
    TextPosition found = top;
    // Input lines are taken from the one that holds from backward; each is
    // read forward from its start, since where its display lines begin
    // depends on everything before them in the line.
    int64_t end = from.offset;
    TextPosition line = start_of_line(stream, from);
    for (;;) {
        if (line.offset < top.offset) line = top;
        int64_t count = 0;
        for_each_display_line(stream, line, end, [&](const TextPosition&) {
            ++count;
            return true;
        });
        if (count >= lines) {
            int64_t skip = count - lines;
            for_each_display_line(stream, line, end, [&](const TextPosition& start) {
                if (skip-- > 0) return true;
                found = start;
                return false;
            });
            break;
        }
        lines -= count;
        if (line.offset <= top.offset) break;
        end = line.offset;
        line = start_of_line(stream, {line.offset - 1, line.line - 1});
    }
    state.formfeed_pause = pause;
    return found;
}

}  // namespace leaf
