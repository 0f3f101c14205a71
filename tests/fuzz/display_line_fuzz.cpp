// Display line assembly over random bytes.
//
// Input: one byte of settings, one byte of width, one byte of layout, then
// the text. Settings: bit 0 folding, bit 1 form feeds shown as ^L, bit 2
// swallow_newline already set, bit 3 the text preceded by nearly 64 KiB of
// filler so that it straddles the stream's first refill (bits 4-7 move the
// boundary by up to 15 bytes). Width: 0 for 80, else 10 to 209 columns.
// Layout: bit 0 chopped lines, bit 1 line numbers, bit 2 the first line
// numbered 99999990 (numbers of more digits than the column), bits 3-7 the
// chopped window's column, 0 to 31 times 3.
//
// The text is read to its end through read_display_line, and each line is
// checked against a model that takes the same decisions over the whole input
// at once, as an array: the things next_shown finds (seen through the same
// look ahead: 8 bytes, then a whole window, carriage returns left out, at
// most peek_limit bytes on), a fold where the width is reached or a thing no
// longer fits, 255 bytes at most without folding (64 KiB with it, or
// chopped) with the bold and underline of overstrike closed, the colours and
// zero-width characters that follow a full line; chopped, the window's
// columns of the line and the colours of the rest, the line passed over to
// its line feed; the number column. Every byte consumed is shown, dropped as
// a carriage return or counted as a newline; the reader's offset is the
// number of bytes the stream has handed over, and its line the newlines
// among them.
// Independently of the model, no line holds anything that could act on the
// terminal: no control byte but tab, backspace, a form feed stored as it is
// and the ESC of an SGR sequence, no byte 80h-9Fh outside a UTF-8 character.
// A second reader over the same text draws the matches of a pattern (chosen
// by the width byte) and must take the same rows: the same columns and
// places, and, standout left out, the same bytes where no tab is marked.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <fcntl.h>

#include "input/input_stream.h"
#include "input/reader.h"
#include "pattern/compiler.h"
#include "screen/columns.h"
#include "screen/display_line.h"
#include "screen/matches.h"

namespace {

using leaf::Shown;

constexpr uint8_t form_feed = 0x0c;
constexpr uint8_t escape = 0x1b;

leaf::Reader reader;
leaf::Reader marking_reader;  // the same text, with the matches drawn
int text_fd = -1;
leaf::Row row;  // the row read last

// Patterns whose matches the second reader draws.
const char* const patterns[] = {"a", "[^a]", ".", "b*", "^.", ".$", "\\(.\\)\\1", "a.*b", "\x1b"};

[[noreturn]] void fail(const char* what, size_t line_number, size_t at, const std::string& expected) {
    std::fprintf(stderr, "display line %zu (input offset %zu): %s\nrow:     ", line_number, at,
                 what);
    for (unsigned char c : row.bytes) std::fprintf(stderr, " %02x", c);
    std::fprintf(stderr, "\nexpected:   ");
    for (unsigned char c : expected) std::fprintf(stderr, " %02x", c);
    std::fprintf(stderr, "\n");
    std::abort();
}

// The bytes the stream has handed over: what it read from the descriptor,
// less what it still holds.
int64_t consumed_by_stream() {
    int64_t read = ::lseek(text_fd, 0, SEEK_CUR);
    return read - reader.buffered_count() - (reader.has_pushback() ? 1 : 0);
}

struct Look {
    bool bold = false;
    bool underline = false;
    bool operator==(const Look& other) const {
        return bold == other.bold && underline == other.underline;
    }
};

std::string look_change(Look from, Look to) {
    if (from == to) return "";
    std::string parts;
    auto add = [&](const char* code) {
        if (!parts.empty()) parts += ';';
        parts += code;
    };
    if (from.bold && !to.bold) add("22");
    if (from.underline && !to.underline) add("24");
    if (!from.bold && to.bold) add("1");
    if (!from.underline && to.underline) add("4");
    return "\x1b[" + parts + "m";
}

// The input as an array, with the look ahead of the display over it.
struct Input {
    const uint8_t* raw;
    size_t n;

    size_t skip_returns(size_t at) const {
        while (at < n && raw[at] == '\r') ++at;
        return at;
    }
    // The visible bytes from raw position `from` on: at most size of them,
    // seen within peek_limit raw bytes after `after` (the byte in hand).
    int window(size_t after, size_t from, uint8_t* out, int size, bool& more) const {
        int k = 0;
        for (size_t i = from; k < size; ++i) {
            if (i >= after + leaf::InputStream::peek_limit) {
                more = true;
                return k;
            }
            if (i >= n) {
                more = false;
                return k;
            }
            if (raw[i] != '\r') out[k++] = raw[i];
        }
        more = true;
        return k;
    }
    // What the display finds at raw position at (the byte in hand there, or
    // with first false the look ahead from just before it).
    Shown shown_at(size_t at, bool in_hand, uint8_t* out, int& available) const {
        bool more = false;
        const size_t after = in_hand ? at + 1 : at;
        uint8_t small[8];
        int k = 0;
        if (in_hand) small[k++] = raw[at];
        bool small_more = false;
        k += window(after, after, small + k, 8 - k, small_more);
        Shown shown = next_shown(small, k, small_more, leaf::Reading::text);
        int m = 0;
        if (in_hand) out[m++] = raw[at];
        m += window(after, after, out + m, leaf::shown_window - m, more);
        if (shown.kind == Shown::Kind::incomplete)
            shown = next_shown(out, m, false, leaf::Reading::text);
        available = m;
        return shown;
    }
    bool backspace_ahead(size_t after) const {
        for (size_t i = after; i < after + leaf::InputStream::peek_limit; ++i) {
            if (i >= n) return false;
            if (raw[i] != '\r') return raw[i] == '\b';
        }
        return false;
    }
    // The raw position after taking k visible bytes from at.
    size_t take(size_t at, int k) const {
        for (; k > 0; --k) {
            at = skip_returns(at);
            ++at;
        }
        return at;
    }
};

// One display line of the model.
struct ModelLine {
    std::string bytes;
    int16_t column = 0;
    Look look;
    size_t capacity = leaf::row_capacity;
    size_t number = 0;     // bytes of the number column, which count in no capacity
    size_t kept_from = 0;  // where the colours kept since the last thing put begin

    bool has_room(size_t k, Look next) const {
        return bytes.size() - number + look_change(look, next).size() + k +
                   look_change(next, Look{}).size() <=
               capacity;
    }
    bool full() const { return !has_room(1, Look{}); }
    void put(const std::string& shown, Look next) {
        bytes += look_change(look, next) + shown;
        look = next;
        kept_from = bytes.size();
    }
    // A colour of text that is not shown; a reset drops those kept before it.
    void keep(const std::string& sequence) {
        bool reset = true;
        for (size_t i = 2; i + 1 < sequence.size(); ++i)
            reset = reset && (sequence[i] == '0' || sequence[i] == ';');
        if (reset) bytes.resize(kept_from);
        if (has_room(sequence.size(), look)) bytes += sequence;
    }
};

std::string shown_bytes(const uint8_t* window, const Shown& shown, Look current, Look& look) {
    char form[leaf::shown_form_size];
    const int k = leaf::shown_form(window, shown, form);
    look = Look{};
    if (k > 0) return std::string(form, static_cast<size_t>(k));
    if (shown.kind == Shown::Kind::overstrike) {
        look = {shown.bold, shown.underline};
        return std::string(reinterpret_cast<const char*>(window + shown.shown_at),
                           static_cast<size_t>(shown.shown_length));
    }
    if (shown.columns == 0) look = current;
    return std::string(reinterpret_cast<const char*>(window), static_cast<size_t>(shown.length));
}

bool is_colour_parameter(uint8_t c) { return (c >= '0' && c <= '9') || c == ';' || c == ':'; }

// Nothing in the line can act on the terminal.
void require_harmless(const uint8_t* line, int length, bool form_feeds, size_t line_number,
                      size_t at) {
    for (int i = 0; i < length; ++i) {
        const uint8_t c = line[i];
        if (c == escape) {
            int k = i + 1;
            bool sgr = k < length && line[k] == '[';
            for (++k; sgr && k < length && is_colour_parameter(line[k]);) ++k;
            if (!sgr || k >= length || line[k] != 'm')
                fail("an ESC that begins no SGR sequence", line_number, at, "");
            i = k;
            continue;
        }
        if (c == '\t' || c == '\b' || (c == form_feed && form_feeds)) continue;
        if (c < 0x20 || c == 0x7f) fail("a control byte reaches the terminal", line_number, at, "");
        if (c >= 0xc2 && c <= 0xf4) {
            const int k = leaf::continuations_after(c);
            if (c == 0xc2 && i + 1 < length && line[i + 1] >= 0x80 && line[i + 1] <= 0x9f)
                fail("a C1 control reaches the terminal", line_number, at, "");
            for (int j = 0; j < k && i + 1 < length && line[i + 1] >= 0x80 && line[i + 1] <= 0xbf; ++j)
                ++i;
            continue;
        }
        if (c >= 0x80 && c <= 0x9f) fail("a stray byte 80h-9Fh reaches the terminal", line_number, at, "");
    }
}

// The row with the standout of matches left out; false when a standout
// outlasts it.
bool without_standout(const std::string& bytes, std::string& out) {
    static const std::string on = "\x1b[7m";
    static const std::string off = "\x1b[27m";
    bool standout = false;
    out.clear();
    for (size_t i = 0; i < bytes.size();) {
        if (bytes.compare(i, on.size(), on) == 0) {
            standout = true;
            i += on.size();
        } else if (bytes.compare(i, off.size(), off) == 0) {
            standout = false;
            i += off.size();
        } else {
            out += bytes[i++];
        }
    }
    return !standout;
}

// The number column of a row: the number right-aligned in 7 columns and a
// blank, blanks alone on a row that begins no line or where the number would
// leave the text fewer than 2 columns.
std::string number_column(bool begins_line, int64_t number, int width) {
    std::string digits = begins_line ? std::to_string(number) : "";
    if (std::max<size_t>(digits.size(), 7) + 1 > static_cast<size_t>(width - 2)) digits.clear();
    return std::string(digits.size() < 7 ? 7 - digits.size() : 0, ' ') + digits + " ";
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    text_fd = ::memfd_create("leaf-display-fuzz", 0);
    if (text_fd < 0) {
        std::perror("memfd_create");
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const uint8_t settings = data[0];
    const bool chop = data[2] & 1;
    const bool fold = (settings & 1) && !chop;
    const bool cut = fold || chop;
    const bool formfeed_stops = settings & 2;
    const bool numbers = data[2] & 2;
    const int64_t first_line = (data[2] & 4) ? 99999989 : 0;
    const int64_t shift = chop ? (data[2] >> 3) * 3 : 0;
    const int16_t width = data[1] == 0 ? 80 : static_cast<int16_t>(10 + data[1] % 200);

    // With bit 3 the text starts this far into the file (a hole before it),
    // and the stream's first block is passed over with the block readers.
    const int64_t base =
        (settings & 8) ? leaf::InputStream::buffer_size - 16 + (settings >> 4) : 0;
    const uint8_t* in = data + 3;
    const size_t n = size - 3;

    if (::ftruncate(text_fd, 0) != 0 || ::ftruncate(text_fd, base + static_cast<int64_t>(n)) != 0 ||
        ::pwrite(text_fd, in, n, base) != static_cast<ssize_t>(n) ||
        ::lseek(text_fd, 0, SEEK_SET) != 0) {
        std::perror("memfd");
        std::abort();
    }
    reader.begin(text_fd);
    if (base > 0 && (!reader.fill() || reader.buffered_count() < base)) {
        std::fprintf(stderr, "the hole was not read in one block\n");
        std::abort();
    }
    reader.advance(base, 0);  // the hole holds no line feeds
    // The second reader on a description of its own: its offset is not the
    // first one's.
    const std::string path = "/proc/self/fd/" + std::to_string(text_fd);
    const int marking_fd = ::open(path.c_str(), O_RDONLY);
    if (marking_fd < 0) {
        std::perror(path.c_str());
        std::abort();
    }
    marking_reader.begin(marking_fd);
    const leaf::TextPosition start{base, first_line};
    if (!reader.seek(start) || !marking_reader.seek(start)) {
        std::fprintf(stderr, "no seek to the text\n");
        std::abort();
    }
    leaf::RowLayout layout{width, (settings & 1) != 0, formfeed_stops};
    layout.chop_lines = chop;
    layout.line_numbers = numbers;
    layout.shift = shift;
    bool swallow_newline = (settings & 4) != 0;
    bool marking_swallow = swallow_newline;
    leaf::Program program;
    const char* pattern = patterns[data[1] % std::size(patterns)];
    leaf::compile_pattern(reinterpret_cast<const uint8_t*>(pattern), program);
    leaf::RowMatches matches(&program);
    leaf::Row marked_row;

    const Input input{in, n};
    size_t at = 0;                  // input bytes consumed so far, by the model
    int64_t newlines = first_line;  // newlines consumed so far
    bool begins_line = true;        // the text's first row begins a line
    for (size_t line_number = 0;; ++line_number) {
        const bool swallow_before = swallow_newline;
        row = leaf::read_display_line(reader, layout, swallow_newline, {begins_line, nullptr});
        matches.expect_rows(3);
        marked_row = leaf::read_display_line(marking_reader, layout, marking_swallow,
                                             {begins_line, &matches});
        const int16_t column = row.column;
        const auto length = static_cast<int>(row.bytes.size());
        const auto* line = reinterpret_cast<const uint8_t*>(row.bytes.c_str());

        // The same line, by the model.
        at = input.skip_returns(at);
        bool model_begins = begins_line;
        if (swallow_before && at < n && in[at] == '\n') {
            ++newlines;
            ++at;
            model_begins = true;
        }
        ModelLine model;
        model.capacity = cut ? leaf::row_capacity : leaf::piece_capacity;
        const bool clamped = numbers || shift > 0;
        int origin = 0;
        int pauses = 0;
        bool at_end = false;
        bool chopped = false;
        bool ends_line = false;
        int64_t text_column = 0;
        bool started = false;  // the row has begun: its number column is put
        for (;;) {
            at = input.skip_returns(at);
            if (!started && at < n) {
                started = true;
                if (numbers) {
                    model.bytes = number_column(model_begins, newlines + 1, width);
                    model.number = model.bytes.size();
                    model.kept_from = model.bytes.size();
                    origin = static_cast<int>(model.number);
                    model.column = static_cast<int16_t>(origin);
                }
            }
            if (model.full()) {
                // Full: chopped, the rest is passed over; else a newline
                // right after it ends it, anything else is left for the
                // next piece.
                if (chop) {
                    chopped = true;
                } else if (at < n && in[at] == '\n') {
                    ++newlines;
                    ++at;
                    ends_line = true;
                }
                break;
            }
            if (at == n) {
                at_end = true;
                break;
            }
            const uint8_t c = in[at];
            if (c == '\n') {
                ++newlines;
                ++at;
                ends_line = true;
                break;
            }
            bool printed = true;
            bool stop = false;  // the thing does not fit: the row ends before it
            if (c == '\t') {
                const int64_t tab_stop = (text_column | 7) + 1;
                if (!clamped || tab_stop > shift) {
                    int64_t target = clamped ? origin + (tab_stop - shift) : tab_stop;
                    if (cut && target > width) target = width;  // the last column
                    const bool tab = !clamped || (((origin - shift) & 7) == 0 && text_column >= shift);
                    if (tab) {
                        model.put("\t", Look{});
                        printed = false;
                    } else {
                        const auto blanks = static_cast<size_t>(std::max<int64_t>(0, target - model.column));
                        if (!model.has_room(blanks, Look{})) {
                            stop = true;
                        } else {
                            model.put(std::string(blanks, ' '), Look{});
                        }
                    }
                    if (!stop) model.column = static_cast<int16_t>(target);
                }
                if (!stop) {
                    text_column = tab_stop;
                    ++at;
                }
            } else if (c == '\b') {
                const int64_t before = text_column;
                text_column = clamped ? std::max<int64_t>(0, before - 1) : before - 1;
                if (!clamped || before > shift) {
                    model.put("\b", Look{});
                    --model.column;
                }
                ++at;
            } else if (c >= 0x20 && c < 0x7f && !input.backspace_ahead(at + 1)) {
                if (shift == 0 || text_column >= shift) {
                    model.put(std::string(1, static_cast<char>(c)), Look{});
                    ++model.column;
                }
                ++text_column;
                ++at;
            } else {
                uint8_t window[leaf::shown_window];
                int available = 0;
                Shown shown;
                std::string bytes;
                Look look;
                bool form = false;
                if (c == form_feed && formfeed_stops) {
                    shown.kind = Shown::Kind::caret;
                    shown.length = 1;
                    shown.columns = 2;
                    bytes = "^L";
                    form = true;
                } else {
                    shown = input.shown_at(at, true, window, available);
                    bytes = shown_bytes(window, shown, model.look, look);
                    char scratch[leaf::shown_form_size];
                    form = leaf::shown_form(window, shown, scratch) > 0;
                }
                const int64_t end_column = text_column + shown.columns;
                if (shown.columns == 0) {
                    if (shift > 0 && text_column < shift) {
                        if (shown.kind == Shown::Kind::colour) model.keep(bytes);
                        at = input.take(at, shown.length);
                    } else if (!model.has_room(bytes.size(), look)) {
                        stop = true;
                    } else {
                        model.put(bytes, look);
                        at = input.take(at, shown.length);
                    }
                } else if (shift > 0 && end_column <= shift) {
                    at = input.take(at, shown.length);
                } else {
                    const int64_t first = shift > 0 ? std::max(text_column, shift) : text_column;
                    auto visible = static_cast<int>(end_column - first);
                    const bool partial = first > text_column;
                    if (partial && form) bytes = bytes.substr(bytes.size() - static_cast<size_t>(visible));
                    const bool whole_caret_l = fold && c == form_feed;
                    if (cut && !whole_caret_l && model.column + visible > width) {
                        const int room = width - model.column;
                        if (model.column == origin && form && room > 0) {
                            visible = room;
                            bytes.resize(static_cast<size_t>(room));
                        } else {
                            stop = true;
                        }
                    }
                    if (!stop) {
                        if (partial && !form) {
                            bytes = std::string(static_cast<size_t>(visible), ' ');
                            look = Look{};
                        }
                        if (!model.has_room(bytes.size(), look)) {
                            stop = true;
                        } else {
                            model.put(bytes, look);
                            model.column = static_cast<int16_t>(model.column + visible);
                            if (c == form_feed && formfeed_stops) ++pauses;
                            at = input.take(at, shown.length);
                        }
                    }
                }
                if (!stop) text_column = end_column;
            }
            if (stop) {
                chopped = chop;
                break;
            }
            if (cut && model.column >= width) {
                if (model.column == width) {
                    // What takes no columns after a full line stays with it
                    // (after a tab only colours), looked at from the next
                    // raw byte on.
                    for (;;) {
                        if (at >= n || (in[at] != escape && (in[at] < 0x80 || !printed))) break;
                        uint8_t window[leaf::shown_window];
                        int available = 0;
                        const Shown shown = input.shown_at(at, false, window, available);
                        const bool zero_width =
                            shown.kind == Shown::Kind::colour ||
                            (printed && shown.kind == Shown::Kind::character && shown.columns == 0);
                        if (!zero_width) break;
                        Look look;
                        const std::string bytes = shown_bytes(window, shown, model.look, look);
                        if (!model.has_room(bytes.size(), look)) break;
                        model.put(bytes, look);
                        at = input.take(at, shown.length);
                    }
                }
                chopped = chop;
                break;
            }
        }
        if (chopped) {
            // The rest of the line to its line feed, its colours kept.
            model.put("", Look{});
            for (;;) {
                at = input.skip_returns(at);
                if (at == n) {
                    at_end = true;
                    break;
                }
                if (in[at] == '\n') {
                    ++newlines;
                    ++at;
                    ends_line = true;
                    break;
                }
                if (in[at] != escape) {
                    ++at;
                    continue;
                }
                uint8_t window[leaf::shown_window];
                int available = 0;
                const Shown shown = input.shown_at(at, true, window, available);
                if (shown.kind == Shown::Kind::colour) {
                    model.keep(std::string(reinterpret_cast<const char*>(window),
                                           static_cast<size_t>(shown.length)));
                    at = input.take(at, shown.length);
                } else {
                    ++at;
                }
            }
        }
        model.put("", Look{});

        if (!started) {
            if (!row.end_of_input || length != 0)
                fail("the end of input not reported", line_number, at, model.bytes);
            if (swallow_newline != swallow_before)
                fail("swallow_newline changed at the end of input", line_number, at, model.bytes);
        } else {
            if (row.end_of_input) fail("the end reported early", line_number, at, model.bytes);
            if (static_cast<size_t>(length) > model.capacity + model.number)
                fail("a row past its capacity", line_number, at, model.bytes);
            if (std::string(reinterpret_cast<const char*>(line), static_cast<size_t>(length)) !=
                model.bytes)
                fail("the line differs from the model's", line_number, at, model.bytes);
            if (line[length] != 0) fail("the line is not zero-terminated", line_number, at, model.bytes);
            if (column != model.column) fail("the column differs from the model's", line_number, at, model.bytes);
            if (cut && column > width + 1) fail("a line past the width", line_number, at, model.bytes);
            if (chop && column > width) fail("a chopped line past the width", line_number, at, model.bytes);
            const bool expected_swallow = at_end ? swallow_before : fold && column == width;
            if (swallow_newline != expected_swallow)
                fail("swallow_newline", line_number, at, model.bytes);
            if (row.ends_line != ends_line) fail("ends_line", line_number, at, model.bytes);
            require_harmless(line, length, !formfeed_stops, line_number, at);
        }
        const leaf::TextPosition position = reader.position();
        if (position.line != newlines)
            fail("the line differs from the newlines consumed", line_number, at, model.bytes);
        if (row.form_feeds != pauses) fail("form_feeds", line_number, at, model.bytes);
        // The read that meets the end of input consumes nothing.
        if (position.offset != base + static_cast<int64_t>(at))
            fail("the offset differs from the bytes consumed", line_number, at, model.bytes);
        if (!reader.stream().at_eof() && consumed_by_stream() != position.offset)
            fail("the offset differs from what the stream handed over", line_number, at, model.bytes);

        // The same row with the matches drawn.
        if (marked_row.end_of_input != row.end_of_input || marked_row.column != row.column ||
            marked_row.ends_line != row.ends_line || marking_swallow != swallow_newline ||
            marking_reader.position() != position)
            fail("the row with matches is another row", line_number, at, marked_row.bytes);
        // The text's own standout sequences are left out of both.
        std::string plain;
        std::string marked;
        without_standout(row.bytes, plain);
        if (!without_standout(marked_row.bytes, marked) && plain.size() == row.bytes.size())
            fail("a standout outlasts its row", line_number, at, marked_row.bytes);
        if (plain != marked && row.bytes.find('\t') == std::string::npos)
            fail("the matches changed the row", line_number, at, marked_row.bytes);
        if (row.end_of_input) break;
        begins_line = row.ends_line;
    }
    if (at != n) fail("input left over after the end", 0, at, "");
    marking_reader.close();
    return 0;
}
