// The reader of one input: its stream and the place it stands at, which no
// one else writes. Every read, push-back, skip and seek goes through it, so
// that its position (the bytes consumed, carriage returns included, and the
// line feeds among them) is always exact.
#pragma once

#include <cstdint>
#include <vector>

#include "input/input_stream.h"

namespace leaf {

// The line of a place reached without reading up to it (the end of a file,
// a share of its bytes): not counted until it is asked for.
constexpr int64_t unknown_line = -1;

// A place in an input: a byte offset (carriage returns counted, so a valid
// target for a seek) and the number of line feeds before it, or
// unknown_line.
struct TextPosition {
    int64_t offset = 0;
    int64_t line = 0;
    bool line_known() const { return line >= 0; }
    friend bool operator==(const TextPosition&, const TextPosition&) = default;
};

// n lines after line (n may be negative); an unknown line stays unknown.
constexpr int64_t lines_after(int64_t line, int64_t n) {
    return line < 0 ? unknown_line : line + n;
}

// Places of an input whose line is known, so that the line of another place
// is counted from the nearest one before it instead of from the start. The
// table is bounded: past its size every other place goes, so that the places
// kept spread over the input.
class LineIndex {
public:
    static constexpr int capacity = 4096;
    // Places closer than this to a neighbour kept already are not kept.
    static constexpr int64_t least_spacing = 1 << 20;

    void clear() {
        places_.clear();
        spacing_ = least_spacing;
    }
    // Keeps a place whose line is known (others are passed over).
    void note(const TextPosition& place);
    // The known place nearest before offset (or at it); {0, 0} when none.
    TextPosition before(int64_t offset) const;
    // The known place with the greatest line below line (a place may lie
    // inside its line); {0, 0} when none.
    TextPosition before_line(int64_t line) const;
    int size() const { return static_cast<int>(places_.size()); }

private:
    std::vector<TextPosition> places_;  // by offset
    int64_t spacing_ = least_spacing;
};

class Reader {
public:
    Reader() = default;
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    // Starts reading a new input on fd: the stream attached afresh, the
    // position at its start, no line known but the first.
    void begin(int fd);
    // Hands the stream, descriptor and copy, over to into (a detached
    // stream), to be read again later; the reader is left with none.
    void park(InputStream& into);
    // Takes back a stream handed over with park, at the start of its input.
    // False (and the stream taken all the same) when it cannot go back there.
    bool resume(InputStream& parked);
    // Closes the input (and its kept copy).
    void close() { stream_.close(); }
    bool is_open() const { return stream_.is_open(); }
    int fd() const { return stream_.fd(); }

    // The stream underneath, for whoever copies it whole or looks at its
    // first bytes without taking them; they leave the position alone.
    InputStream& stream() { return stream_; }

    TextPosition position() const { return position_; }
    // A read has met the end of the input (since the last seek).
    bool at_end() const { return at_end_; }

    // The next byte with carriage returns dropped (each one counted in the
    // offset), or end_of_input. A line feed counts in the line, when the line
    // is known.
    int next() {
        for (;;) {
            const int c = stream_.get();
            if (c == end_of_input) {
                at_end_ = true;
                return c;
            }
            ++position_.offset;
            if (c == '\n' && position_.line >= 0) ++position_.line;
            if (c != '\r') return c;
        }
    }
    // Gives back the byte next() just returned (end_of_input gives back
    // nothing); carriage returns dropped before it stay consumed.
    void unread(int c);
    // The byte ahead places after the one the stream gives next, carriage
    // returns included (see InputStream::peek).
    int peek(int ahead) { return stream_.peek(ahead); }

    // Consumes up to n lines (n <= 0: none); returns how many it did (fewer
    // when the input ended first).
    int64_t skip_lines(int64_t n) { return skip(n, false); }
    // As skip_lines, but never past what can be read again: where the kept
    // text of an input whose copy stopped ends (see
    // InputStream::at_end_of_kept), the reader goes back to the start of the
    // line it is in, or to where it began when it passed no line feed.
    int64_t skip_kept_lines(int64_t n) { return skip(n, true); }
    // The end the reader met is forgotten, so that what was written since
    // is read on from where it stands.
    void read_on() { seek(position_); }
    // On a regular file longer than the place, moves to the file's end
    // without reading what lies between (its line then unknown), for a
    // skip to the end to read only what follows.
    void seek_towards_end();
    // Moves to a place the reader stood at before, or to an offset whose line
    // is not known. False, and nothing changed, when the input refuses (a
    // piped input that could not keep the place).
    bool seek(const TextPosition& place);
    // The file no longer holds what was read of it (it was cut short or
    // written afresh): its buffered bytes and known lines are forgotten, and
    // the next seek reads it again.
    void forget_contents() {
        stream_.forget_buffer();
        lines_.clear();
    }
    // A form feed that the text begins with, carriage returns before it
    // aside, is taken (with those carriage returns) and reported; anything
    // else stays unread, so that a copy of the file starts at its first byte.
    // For a file just opened.
    bool take_leading_form_feed();
    // Makes the line of the place the reader stands at known, counting the
    // line feeds from the nearest place before it whose line is known, and
    // keeps it; the reader stays where it stood. False when the input cannot
    // be read again from there (the line stays unknown).
    bool count_line();
    // Moves to the start of line (counted from 0), counting from the
    // nearest known place before it; at the end of the input when it has
    // fewer lines. False when the input refuses.
    bool seek_line(int64_t line);
    // The places whose lines are known.
    const LineIndex& lines() const { return lines_; }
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
        position_.line = lines_after(position_.line, line_feeds);
    }

    // See InputStream.
    bool keep_for_going_back() { return stream_.keep_for_going_back(); }
    bool can_go_back() const { return stream_.can_go_back(); }
    bool seekable() const { return stream_.seekable(); }
    bool at_end_of_kept() const { return stream_.at_end_of_kept(); }
    bool report_keep_loss() { return stream_.report_keep_loss(); }

private:
    TextPosition stand_at(const TextPosition& place);
    int64_t skip(int64_t n, bool within_kept);

    InputStream stream_;
    TextPosition position_;
    bool at_end_ = false;
    LineIndex lines_;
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
