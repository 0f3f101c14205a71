// Display line assembly over random bytes.
//
// Input: one byte of settings, then the text. Settings: bit 0 folding, bit 1
// form feeds shown as ^L, bit 2 swallow_newline already set, bit 3 the text
// preceded by nearly 64 KiB of filler so that it straddles the stream's first
// refill (bits 4-7 move the boundary by up to 15 bytes).
//
// The text is read to its end through read_display_line, and each line is
// checked against the input itself: every byte consumed is shown (a form feed
// as ^L), dropped as a carriage return, or counted as a newline; the line ends
// only for a reason (a newline, the end of the input, the width reached, 255
// bytes stored, a ^L that no longer fits), and a fold keeps a UTF-8 character
// whole; the column is the one its bytes give, a UTF-8 character one column;
// nothing is written past line_buffer; and read_offset is the number of bytes
// the stream has handed over, as long as the end has not been read.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "input/input_stream.h"
#include "screen/display_line.h"
#include "startup/pager_state.h"

namespace {

using leaf::state;

constexpr int line_capacity = leaf::line_buffer_size - 1;
constexpr uint8_t form_feed = 0x0c;

leaf::InputStream stream;
int text_fd = -1;

[[noreturn]] void fail(const char* what, size_t line_number, size_t at) {
    std::fprintf(stderr, "display line %zu (input offset %zu): %s\nline_buffer:", line_number, at,
                 what);
    for (int i = 0; i < leaf::line_buffer_size && state.line_buffer[i] != 0xa5; ++i)
        std::fprintf(stderr, " %02x", state.line_buffer[i]);
    std::fprintf(stderr, "\n");
    std::abort();
}

void require(bool condition, const char* what, size_t line_number, size_t at) {
    if (!condition) fail(what, line_number, at);
}

// The bytes the stream has handed over: what it read from the descriptor,
// less what it still holds.
int64_t consumed_by_stream() {
    int64_t read = ::lseek(text_fd, 0, SEEK_CUR);
    return read - stream.buffered_count() - (stream.has_pushback() ? 1 : 0);
}

// UTF-8: a lead byte announces 1 to 3 continuation bytes (80h-BFh), and the
// character takes one column.
int continuations_announced(uint8_t c) {
    if (c >= 0xc2 && c <= 0xdf) return 1;
    if (c >= 0xe0 && c <= 0xef) return 2;
    if (c >= 0xf0 && c <= 0xf4) return 3;
    return 0;
}

bool is_continuation(uint8_t c) { return c >= 0x80 && c <= 0xbf; }

void column_step(int16_t& column, uint8_t c) {
    if (c == '\t')
        column = static_cast<int16_t>((column | 7) + 1);
    else if (c == '\b')
        --column;
    else if (c >= 0x20 && c != 0x7f)
        ++column;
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
    if (size == 0) return 0;
    const uint8_t settings = data[0];
    const bool fold = settings & 1;
    const bool formfeed_stops = settings & 2;

    // With bit 3 the text starts this far into the file (a hole before it),
    // and the stream's first block is passed over with the block readers.
    const int64_t base =
        (settings & 8) ? leaf::InputStream::buffer_size - 16 + (settings >> 4) : 0;
    const uint8_t* in = data + 1;
    const size_t n = size - 1;

    if (::ftruncate(text_fd, 0) != 0 || ::ftruncate(text_fd, base + static_cast<int64_t>(n)) != 0 ||
        ::pwrite(text_fd, in, n, base) != static_cast<ssize_t>(n) ||
        ::lseek(text_fd, 0, SEEK_SET) != 0) {
        std::perror("memfd");
        std::abort();
    }
    stream.attach(text_fd);
    if (base > 0 && (!stream.fill() || stream.buffered_count() < base)) {
        std::fprintf(stderr, "the hole was not read in one block\n");
        std::abort();
    }
    stream.consume(base);
    state.read_offset = base;
    state.current_line = 0;
    state.formfeed_pause = 0;
    state.fold_lines = fold;
    state.formfeed_stops = formfeed_stops;
    state.swallow_newline = (settings & 4) ? 1 : 0;
    state.screen_rows = 25;
    state.screen_columns = 80;

    size_t at = 0;          // input bytes consumed so far, by the rules
    int64_t newlines = 0;   // newlines consumed so far
    int64_t end_reads = 0;  // calls that met the end of input, each counted once by read_offset
    for (size_t line_number = 0;; ++line_number) {
        const int16_t swallow_before = state.swallow_newline;
        const int16_t pauses_before = state.formfeed_pause;
        std::memset(state.line_buffer, 0xa5, sizeof state.line_buffer);
        int16_t length = -1;
        const int16_t column = leaf::read_display_line(stream, length);

        require(state.screen_rows == 25 && state.screen_columns == 80,
                "the fields after line_buffer were overwritten", line_number, at);
        require(length >= 0 && length <= line_capacity, "length outside 0-255", line_number, at);
        const uint8_t* line = state.line_buffer;

        // The same line, from the input.
        auto skip_returns = [&] {
            while (at < n && in[at] == '\r') ++at;
        };
        skip_returns();
        if (swallow_before && at < n && in[at] == '\n') {
            ++newlines;
            ++at;
        }
        int stored = 0;
        int16_t expected_column = 0;
        int pauses = 0;
        int pending = 0;  // continuation bytes still due to the last UTF-8 lead byte
        bool at_end = false;
        for (;;) {
            skip_returns();
            if (stored == line_capacity) {
                // Full: a newline right after it ends it, anything else is
                // left for the next piece.
                if (at < n && in[at] == '\n') {
                    ++newlines;
                    ++at;
                }
                break;
            }
            if (at == n) {
                at_end = true;
                break;
            }
            uint8_t c = in[at];
            if (c == '\n') {
                ++newlines;
                ++at;
                break;
            }
            if (c == form_feed && formfeed_stops) {
                if (stored + 2 > line_capacity) break;  // ^L starts the next piece
                require(stored + 2 <= length && line[stored] == '^' && line[stored + 1] == 'L',
                        "a form feed not shown as ^L", line_number, at);
                stored += 2;
                expected_column = static_cast<int16_t>(expected_column + 2);
                ++pauses;
                pending = 0;  // the character begun before it is broken off
            } else {
                require(stored < length && line[stored] == c, "a byte shown differs from the input",
                        line_number, at);
                ++stored;
                if (pending > 0 && is_continuation(c)) {
                    --pending;  // part of the character before: no column of its own
                } else {
                    pending = continuations_announced(c);
                    column_step(expected_column, c);
                }
            }
            ++at;
            if (fold && expected_column >= state.screen_columns) {
                if (pending == 0) break;
                // The character begun in the last column keeps the rest of its
                // bytes; what follows them starts the next line.
                skip_returns();
                if (at < n && is_continuation(in[at])) continue;
                break;
            }
        }

        if (at_end && stored == 0) {
            require(column == leaf::end_of_input_mark && length == 0,
                    "the end of input not reported", line_number, at);
            require(state.swallow_newline == swallow_before,
                    "swallow_newline changed at the end of input", line_number, at);
            ++end_reads;
        } else {
            require(column != leaf::end_of_input_mark, "the end reported early", line_number, at);
            require(length == stored, "the line's length differs from the bytes it shows",
                    line_number, at);
            require(line[length] == 0, "the line is not zero-terminated", line_number, at);
            require(column == expected_column, "the column differs from its bytes'", line_number, at);
            int16_t expected_swallow =
                at_end ? swallow_before : (fold && column == state.screen_columns ? 1 : 0);
            require(state.swallow_newline == expected_swallow, "swallow_newline", line_number, at);
            if (at_end) ++end_reads;
        }
        require(state.current_line == newlines, "current_line differs from the newlines consumed",
                line_number, at);
        int64_t expected_pauses = pauses_before + pauses;
        if (expected_pauses > INT16_MAX) expected_pauses = INT16_MAX;
        require(state.formfeed_pause == expected_pauses, "formfeed_pause", line_number, at);
        require(state.read_offset == base + static_cast<int64_t>(at) + end_reads,
                "read_offset differs from the bytes consumed", line_number, at);
        if (!stream.at_eof())
            require(consumed_by_stream() == state.read_offset,
                    "read_offset differs from what the stream handed over", line_number, at);
        if (column == leaf::end_of_input_mark) break;
    }
    require(at == n, "input left over after the end", 0, at);
    return 0;
}
