// A buffered input stream over a descriptor, which can keep what it reads
// from an input that cannot seek, so as to read it again.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace leaf {

constexpr int end_of_input = -1;

// A buffered input stream over an open descriptor. Bytes arrive unchanged;
// one byte of push-back; a look at the bytes ahead; sticky end-of-file and
// error flags that only a seek clears. An input that cannot seek (a pipe, a
// FIFO) can be kept as it is read in an unnamed temporary file, from which a
// seek back reads it again.
//
// The copy stops when its disk fills, or before it would leave less than a
// twentieth of its file system free. The block it could not take is held in
// memory, so going back still works over everything read so far; the first
// read of the descriptor past that block that brings more bytes ends going
// back for good. On an input that cannot go back, a seek still reaches the
// bytes in the buffer.
class InputStream {
public:
    static constexpr int buffer_size = 65536;
    // What a refill of an input that cannot go back keeps of the bytes
    // before it, for a seek a little way back (to where a command began).
    static constexpr int64_t lookback = 4096;

    InputStream() : buffer_(std::make_unique_for_overwrite<uint8_t[]>(buffer_size)) {}
    InputStream(const InputStream&) = delete;
    InputStream& operator=(const InputStream&) = delete;
    // For std::swap, which exchanges everything, descriptors, copy and
    // buffer: a stream moved from has no buffer and is not used again.
    InputStream(InputStream&&) noexcept = default;
    InputStream& operator=(InputStream&&) noexcept = default;

    // Attaches the stream to a descriptor, emptied, flags clear.
    void attach(int fd);
    // Closes the descriptor (if attached) and the kept copy, and detaches.
    void close();

    // From now on, what is read from an input that cannot seek is also
    // written to an unnamed temporary file, so that seek() can return to any
    // offset read so far. Does nothing for an input that can seek. False when
    // no temporary file could be made (seeking stays impossible then), or
    // when more than the buffer has been read already.
    bool keep_for_going_back();
    // seek() can return to every offset read so far: a file that seeks, or an
    // input kept as it is read.
    bool can_go_back() const { return keep_fd_ >= 0 || seekable_; }
    // The descriptor can be positioned: a file, not a pipe or a FIFO.
    bool seekable() const { return seekable_; }
    // Everything kept has been taken, and what follows would be read with no
    // way back to it: the copy has stopped, the buffer is used up and the
    // descriptor has not met its end. The next read ends going back, unless
    // it meets the end.
    bool at_end_of_kept() const {
        return keep_fd_ >= 0 && keep_stopped_ && !descriptor_done_ && nothing_left() &&
               next_offset_ >= stored_end();
    }
    // True once, the first time it is asked after keeping the input failed
    // or stopped (no temporary file, or the disk filled).
    bool report_keep_loss() {
        if (!keep_lost_ || keep_loss_reported_) return false;
        keep_loss_reported_ = true;
        return true;
    }
    // The errno of the first read of the descriptor that failed, once; 0
    // when there is none to tell (no failure, or told already).
    int take_read_error() {
        const int error = read_error_;
        read_error_ = 0;
        return error;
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
    // Absolute byte offset; drops the push-back. False, and nothing changed,
    // when the system refused, or, for a kept input, when the offset lies
    // past what has been read. An offset inside the buffer is reached there
    // (a file's bytes are not read again unless it was cut short), the flags
    // of an input that cannot seek kept once it has met its end; any other
    // seek empties the buffer and clears both flags.
    bool seek(int64_t offset);
    // A file's buffered bytes are no longer what it holds (it was cut short
    // or written afresh): the next seek reads it again.
    void forget_buffer();

    // The end of input (or a read error) has been met, and every byte before
    // it taken.
    bool at_eof() const { return eof_ && nothing_left(); }
    bool failed() const { return error_ && nothing_left(); }

    // Block access for fast readers. buffered() and buffered_count() are the
    // bytes after the read position, consume(n) (n <= buffered_count())
    // passes over n of them, and fill() refills an emptied buffer. A
    // pushed-back byte comes before the buffered ones, so first take it with
    // get() while has_pushback(). (unget() of the byte just read puts it back
    // into the buffer, so has_pushback() is rarely true.)
    bool has_pushback() const { return pushed_back_ >= 0; }
    const uint8_t* buffered() const { return buffer_.get() + pos_; }
    int64_t buffered_count() const { return len_ - pos_; }
    void consume(int64_t n) { pos_ += n; }
    // True when bytes are buffered, refilling an empty buffer first; false at
    // the end of input or after a read error (the flags then set). A read
    // error looks like the end of input to every reader, and on an input
    // that cannot seek the descriptor is not read again. A read the break
    // key interrupts throws Interrupted, with nothing changed.
    bool fill();
    // For a copy that needs no buffer: up to n bytes read past the buffer,
    // which must be used up, straight into into. The count, 0 at the end, -1
    // after a read error, with the flags set as fill() sets them.
    int64_t read_unbuffered(uint8_t* into, int64_t n);

private:
    int refill_and_get();
    // The buffered bytes are still the input's.
    bool buffer_still_read() const;
    // Reads up to n bytes at next_offset_ into into: from the kept copy or
    // the held block while the offset lies inside them, else from the
    // descriptor (and then onto the copy). The count read, 0 at the end, -1
    // on error.
    int64_t read_block(uint8_t* into, int64_t n);
    // Writes bytes just read from the descriptor to the copy, or holds them
    // when the copy takes no more.
    void store(const uint8_t* bytes, int64_t n);
    // The copy's file system can take n more bytes and keep a twentieth of
    // it free.
    bool copy_has_room(int64_t n);
    void drop_copy();
    // The buffer refill reads what no copy holds: what it keeps of the bytes
    // before it is the only way back.
    bool refill_is_unkept() const {
        return !seekable_ && (keep_fd_ < 0 || (keep_stopped_ && next_offset_ >= stored_end()));
    }
    int peek_beyond(int ahead);
    bool nothing_left() const { return pos_ >= len_ && pushed_back_ < 0; }
    int64_t stored_end() const { return kept_ + static_cast<int64_t>(held_.size()); }
    void note_read_error(int error);

    int fd_ = -1;
    bool seekable_ = false;
    int keep_fd_ = -1;          // the kept copy, or -1
    int64_t kept_ = 0;          // bytes of the input in the copy
    std::vector<uint8_t> held_;  // the bytes after them that the copy could not take
    bool keep_stopped_ = false;  // the copy takes no more: the descriptor stands at stored_end()
    int64_t room_ = 0;           // bytes the copy may take before its file system is asked again
    int64_t next_offset_ = 0;    // offset of the byte after the buffered ones
    bool keep_lost_ = false;
    bool keep_loss_reported_ = false;
    bool descriptor_done_ = false;  // an input that cannot seek met its end or failed
    int read_error_ = 0;            // errno of the first failed read, until taken
    bool read_error_noted_ = false;
    int64_t pos_ = 0;
    int64_t len_ = 0;
    int pushed_back_ = -1;
    bool eof_ = false;
    bool error_ = false;
    std::unique_ptr<uint8_t[]> buffer_;
};

}  // namespace leaf
