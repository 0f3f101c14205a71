// The reader of one input: its stream and the place it stands at, which no
// one else writes. Every read, push-back, skip and seek goes through it, so
// that its position (the bytes consumed, carriage returns included, and the
// line feeds among them) is always exact.
#pragma once

#include <cstdint>

#include "input/input_stream.h"

namespace leaf {

// A place in an input: a byte offset (carriage returns counted, so a valid
// target for a seek) and the number of line feeds before it.
struct TextPosition {
    int64_t offset = 0;
    int64_t line = 0;
    friend bool operator==(const TextPosition&, const TextPosition&) = default;
};

class Reader {
public:
    Reader() = default;
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    // Starts reading a new input on fd: the stream attached afresh, the
    // position at its start.
    void begin(int fd);
    // Closes the input (and its kept copy).
    void close() { stream_.close(); }
    // Hands the stream, descriptor and copy, over to into (a detached
    // stream), to be read again later; the reader is left with none.
    void park(InputStream& into);
    // Takes back a stream handed over with park, at the start of its input.
    // False (and the stream taken all the same) when it cannot go back there.
    bool resume(InputStream& parked);
    bool is_open() const { return stream_.is_open(); }
    int fd() const { return stream_.fd(); }

    // The stream underneath, for whoever copies it whole or looks at its
    // first bytes without taking them; they leave the position alone.
    InputStream& stream() { return stream_; }

    TextPosition position() const { return position_; }
    // A read has met the end of the input (since the last seek).
    bool at_end() const { return at_end_; }

    // The next byte with carriage returns dropped (each one counted in the
    // offset), or end_of_input. A line feed counts in the line.
    int next() {
        for (;;) {
            const int c = stream_.get();
            if (c == end_of_input) {
                at_end_ = true;
                return c;
            }
            ++position_.offset;
            if (c == '\n') ++position_.line;
            if (c != '\r') return c;
        }
    }
    // Gives back the byte next() just returned (end_of_input gives back
    // nothing); carriage returns dropped before it stay consumed.
    void unread(int c);
    // The byte ahead places after the one the stream gives next, carriage
    // returns included (see InputStream::peek).
    int peek(int ahead) { return stream_.peek(ahead); }

    // Consumes up to n lines (n <= 0: none).
    void skip_lines(int64_t n) { skip(n, false); }
    // As skip_lines, but never past what can be read again: where the kept
    // text of an input whose copy stopped ends (see
    // InputStream::at_end_of_kept), the reader goes back to the start of the
    // line it is in, or to where it began when it passed no line feed.
    void skip_kept_lines(int64_t n) { skip(n, true); }
    // Moves to a place the reader stood at before. False, and nothing
    // changed, when the input refuses (a piped input that could not keep
    // the place).
    bool seek(const TextPosition& place);
    // The start of the input line that holds the byte at at.offset: the place
    // after the last line feed before it (0 when there is none), on the same
    // line; the reader stands there. at is a place read before.
    TextPosition start_of_line(const TextPosition& at);

    // Block access for fast readers: the bytes after the read position, and
    // advance(n, line_feeds) to pass over n of them holding line_feeds line
    // feeds. fill() refills an emptied buffer; false at the end of the input
    // (at_end then true). A pushed-back byte comes before the buffered ones:
    // take it with next() while has_pushback().
    bool fill() {
        if (stream_.fill()) return true;
        at_end_ = true;
        return false;
    }
    bool has_pushback() const { return stream_.has_pushback(); }
    const uint8_t* buffered() const { return stream_.buffered(); }
    int64_t buffered_count() const { return stream_.buffered_count(); }
    void advance(int64_t n, int64_t line_feeds) {
        stream_.consume(n);
        position_.offset += n;
        position_.line += line_feeds;
    }

    // See InputStream.
    bool keep_for_going_back() { return stream_.keep_for_going_back(); }
    bool can_go_back() const { return stream_.can_go_back(); }
    bool at_end_of_kept() const { return stream_.at_end_of_kept(); }
    bool report_keep_loss() { return stream_.report_keep_loss(); }

private:
    TextPosition stand_at(const TextPosition& place);
    void skip(int64_t n, bool within_kept);

    InputStream stream_;
    TextPosition position_;
    bool at_end_ = false;
};

// The line feeds among n bytes. Counted in chunks of 128 bytes into a
// byte-sized sum, a loop the compiler turns into vector compares at the
// usual -O2.
inline int64_t count_line_feeds(const uint8_t* bytes, int64_t n) {
    constexpr int64_t chunk = 128;
    int64_t total = 0;
    int64_t i = 0;
    for (; i + chunk <= n; i += chunk) {
        uint8_t in_chunk = 0;
        for (int64_t j = 0; j < chunk; ++j)
            in_chunk = static_cast<uint8_t>(in_chunk + (bytes[i + j] == '\n'));
        total += in_chunk;
    }
    for (; i < n; ++i) total += bytes[i] == '\n';
    return total;
}

}  // namespace leaf
