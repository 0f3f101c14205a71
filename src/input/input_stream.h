// Reading input: a buffered stream over a descriptor, and the byte readers of
// the pager that keep read_offset and current_line exact.
#pragma once

#include <cstdint>

#include "startup/pager_state.h"

namespace leaf {

constexpr int end_of_input = -1;

// A buffered input stream over an open descriptor. Bytes arrive unchanged;
// one byte of push-back; a look at the bytes ahead; sticky end-of-file and
// error flags that only a seek clears. An input that cannot seek (a pipe, a
// FIFO) can be kept as it is read in an unnamed temporary file, from which a
// seek back reads it again.
class InputStream {
public:
    static constexpr int buffer_size = 65536;

    InputStream() = default;
    InputStream(const InputStream&) = delete;
    InputStream& operator=(const InputStream&) = delete;

    // Attaches the stream to a descriptor, emptied, flags clear.
    void attach(int fd);
    // Closes the descriptor (if attached) and the kept copy, and detaches.
    void close();
    // From now on, what is read from an input that cannot seek is also
    // written to an unnamed temporary file, so that seek() can return to any
    // offset read so far. Does nothing for an input that can seek. False when
    // no temporary file could be made (seeking stays impossible then).
    bool keep_for_going_back();
    // seek() can return to every offset read so far: a file that seeks, or an
    // input kept as it is read.
    bool can_go_back() const { return keep_fd_ >= 0 || seekable_; }
    // True once, the first time it is asked after keeping the input failed
    // (no temporary file, or the disk filled): going back is lost for good.
    bool report_keep_loss() {
        if (!keep_lost_ || keep_loss_reported_) return false;
        keep_loss_reported_ = true;
        return true;
    }
    bool is_open() const { return fd_ >= 0; }
    int fd() const { return fd_; }

    // The next byte 0-255, or end_of_input (and the flags then set).
    int get() {
        if (pushed_back_ >= 0) {
            int c = pushed_back_;
            pushed_back_ = -1;
            return c;
        }
        if (pos_ < len_) return buffer_[pos_++];
        return refill_and_get();
    }
    // The byte ahead places after the one get() gives next (0: that one),
    // without taking it; end_of_input when the input ends before it. Reads
    // more of the descriptor when the buffer holds too few. ahead < peek_limit.
    static constexpr int peek_limit = 256;
    int peek(int ahead) {
        if (pushed_back_ >= 0) {
            if (ahead == 0) return pushed_back_;
            --ahead;
        }
        if (pos_ + ahead < len_) return buffer_[pos_ + ahead];
        return peek_beyond(ahead);
    }
    // Pushes back the byte just read; refused for end_of_input, and while a
    // flag is set unless the byte is still in the buffer.
    void unget(int c);
    // Absolute byte offset; empties the buffer, drops the push-back, clears
    // both flags. False when the system refused, or, for a kept input, when
    // the offset lies past what has been read.
    bool seek(int64_t offset);

    // The end of input (or a read error) has been met, and every byte before
    // it taken.
    bool at_eof() const { return eof_ && nothing_left(); }
    bool failed() const { return error_ && nothing_left(); }

    // Block access for fast readers. buffered() and buffered_count() are the
    // bytes after the read position, consume(n) (n <= buffered_count())
    // passes over n of them, and fill() refills an emptied buffer. A block
    // reader keeps read_offset itself: + every byte it consumes (carriage
    // returns included), + 1 when it meets the end of input, as next_char
    // would. A pushed-back byte comes before the buffered ones, so first take
    // it with get() while has_pushback(). (unget() of the byte just read puts
    // it back into the buffer, so has_pushback() is rarely true.)
    bool has_pushback() const { return pushed_back_ >= 0; }
    const uint8_t* buffered() const { return buffer_ + pos_; }
    int64_t buffered_count() const { return len_ - pos_; }
    void consume(int64_t n) { pos_ += n; }
    // True when bytes are buffered, refilling an empty buffer first; false at
    // the end of input or after a read error (the flags then set). A read
    // error looks like the end of input to every reader.
    bool fill();

private:
    int refill_and_get();
    // Reads up to n bytes into the buffer at into: from the kept copy while
    // the reading position lies inside it, else from the descriptor (and then
    // onto the copy). The count read, 0 at the end, -1 on error.
    int64_t read_block(uint8_t* into, int64_t n);
    int peek_beyond(int ahead);
    bool nothing_left() const { return pos_ >= len_ && pushed_back_ < 0; }

    int fd_ = -1;
    bool seekable_ = false;
    int keep_fd_ = -1;         // the kept copy, or -1
    int64_t kept_ = 0;         // bytes of the input in the copy: the descriptor stands there
    int64_t next_offset_ = 0;  // offset of the byte after the buffered ones
    bool keep_lost_ = false;
    bool keep_loss_reported_ = false;
    int64_t pos_ = 0;
    int64_t len_ = 0;
    int pushed_back_ = -1;
    bool eof_ = false;
    bool error_ = false;
    uint8_t buffer_[buffer_size];
};

// The next byte with carriage returns dropped; read_offset counts every byte
// fetched (carriage returns too) and the call that meets the end of input.
inline int next_char(InputStream& stream) {
    for (;;) {
        ++state.read_offset;
        int c = stream.get();
        if (c != '\r') return c;
    }
}
// read_offset - 1, and the byte pushed back (end_of_input pushes nothing).
void unread_char(int c, InputStream& stream);
// Consumes up to n lines (n <= 0: none); current_line + 1 per line feed;
// read_offset as if every byte came through next_char.
void skip_lines(int64_t n, InputStream& stream);
// One raw line (at most 255 bytes, in pieces when longer) into line_buffer,
// zero-terminated; current_line + 1 when a line feed ends it. Returns the
// number of bytes stored. The byte after 255 stored ones is pushed back to
// start the next piece, unless it is the line feed that ends this one.
int read_search_line(InputStream& stream);
// The place the reader stands at.
inline TextPosition current_position() { return {state.read_offset, state.current_line}; }
// Starts reading a new input on fd: the stream attached afresh, read_offset
// and current_line at 0.
void begin_input(InputStream& stream, int fd);
// Moves the reader back to a place it stood at before: the stream is
// positioned at its offset, and read_offset and current_line become the
// place's.
void seek_input(InputStream& stream, const TextPosition& position);
// Makes sure bytes are buffered, refilling an emptied buffer; false at the
// end of the input, whose read then counts in read_offset as next_char
// counts it.
inline bool fill_input(InputStream& stream) {
    if (stream.fill()) return true;
    ++state.read_offset;
    return false;
}
// The start of the input line that holds the byte at at.offset: the place
// after the last line feed before it (0 when there is none), on the same
// line. The stream is left anywhere: the caller positions it next.
TextPosition start_of_line(InputStream& stream, const TextPosition& at);
// Passes over n buffered bytes (n <= buffered_count()) that hold line_feeds
// line feeds, counted as next_char would count them.
inline void advance_input(InputStream& stream, int64_t n, int64_t line_feeds) {
    stream.consume(n);
    state.read_offset += n;
    state.current_line += line_feeds;
}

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
