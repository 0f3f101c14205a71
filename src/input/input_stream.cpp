#include "input/input_stream.h"

#include <cstring>

#include "platform/system.h"
#include "screen/output.h"

namespace leaf {

void InputStream::attach(int fd) {
    fd_ = fd;
    pos_ = len_ = 0;
    pushed_back_ = -1;
    eof_ = error_ = false;
}

void InputStream::close() {
    close_fd(fd_);
    attach(-1);
}

void InputStream::unget(int c) {
    if (c < 0 || eof_ || error_) return;
    // The byte just read from the buffer goes back where it was, so that the
    // block readers see it without a special case.
    if (pushed_back_ < 0 && pos_ > 0 && buffer_[pos_ - 1] == c) {
        --pos_;
        return;
    }
    pushed_back_ = c;
}

bool InputStream::seek(int64_t offset) {
    pos_ = len_ = 0;
    pushed_back_ = -1;
    eof_ = error_ = false;
    return fd_ >= 0 && seek_fd(fd_, offset);
}

bool InputStream::fill() {
    if (pos_ < len_) return true;
    if (eof_ || error_) return false;
    pos_ = len_ = 0;
    if (fd_ < 0) {
        eof_ = true;
        return false;
    }
    int64_t got = read_fd(fd_, buffer_, sizeof buffer_);
    if (got < 0) error_ = true;
    if (got == 0) eof_ = true;
    if (got <= 0) return false;
    len_ = got;
    return true;
}

int InputStream::refill_and_get() {
    if (!fill()) return end_of_input;
    return buffer_[pos_++];
}

void unread_char(int c, InputStream& stream) {
    --state.read_offset;
    stream.unget(c);
}

namespace {

// The line feeds in a block. Counted in chunks of 128 bytes into a byte-sized
// sum, a loop the compiler turns into vector compares at the usual -O2.
int64_t count_line_feeds(const uint8_t* bytes, int64_t n) {
    constexpr int64_t chunk = 128;
    int64_t total = 0;
    int64_t i = 0;
    for (; i + chunk <= n; i += chunk) {
        uint8_t in_chunk = 0;
        for (int64_t j = 0; j < chunk; ++j) in_chunk += bytes[i + j] == '\n';
        total += in_chunk;
    }
    for (; i < n; ++i) total += bytes[i] == '\n';
    return total;
}

}  // namespace

void skip_lines(int64_t n, InputStream& stream) {
    while (n > 0) {
        if (stream.has_pushback()) {
            int c = next_char(stream);
            if (c == '\n') {
                --n;
                ++state.current_line;
            }
            continue;
        }
        if (!stream.fill()) {
            ++state.read_offset;  // the read that met the end, as next_char counts it
            return;
        }
        // Carriage returns need no care here: they count in read_offset like
        // every other byte and never end a line.
        const uint8_t* block = stream.buffered();
        int64_t count = stream.buffered_count();
        int64_t line_feeds = count_line_feeds(block, count);
        int64_t taken = count;
        if (line_feeds < n) {
            n -= line_feeds;
            state.current_line += line_feeds;
        } else {
            // The last line to skip ends in this block.
            const uint8_t* p = block;
            const uint8_t* end = block + count;
            for (; n > 0; --n) {
                p = static_cast<const uint8_t*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
                ++p;
                ++state.current_line;
            }
            taken = p - block;
        }
        stream.consume(taken);
        state.read_offset += taken;
    }
}

int read_search_line(InputStream& stream) {
    constexpr int capacity = line_buffer_size - 1;
    int stored = 0;
    for (;;) {
        int c = next_char(stream);
        if (c == '\n') {
            ++state.current_line;
            break;
        }
        if (c == end_of_input) break;
        if (stored == capacity) {
            // Starts the next piece instead of being lost.
            unread_char(c, stream);
            break;
        }
        state.line_buffer[stored++] = static_cast<uint8_t>(c);
    }
    state.line_buffer[stored] = 0;
    return stored;
}

namespace {

// Copies of regular files read in blocks larger than the stream's: on a large
// file, each read's own cost outweighs the bytes it moves at 64 KiB.
constexpr size_t copy_block_size = 256 * 1024;
uint8_t copy_block[copy_block_size];

// Writes whole blocks read straight from a regular file until a read comes
// back short, which at the end of the file is the last one with bytes. A
// further read of a regular file at its end finds nothing again, so the
// stream's own reads take over from there and set its flags as always.
// Devices and pipes are left to the stream: the one read that meets the end of
// a terminal must be its last.
void copy_file_blocks(InputStream& stream) {
    FileStatus status;
    if (!fd_status(stream.fd(), status) || !status.is_regular) return;
    for (;;) {
        int64_t got = read_fd(stream.fd(), copy_block, sizeof copy_block);
        if (got > 0) write_output(copy_block, got);
        if (got < static_cast<int64_t>(sizeof copy_block)) return;
    }
}

}  // namespace

void copy_through(InputStream& stream) {
    while (stream.has_pushback()) put_char(static_cast<uint8_t>(stream.get()));
    if (stream.buffered_count() > 0) {
        write_output(stream.buffered(), stream.buffered_count());
        stream.consume(stream.buffered_count());
    }
    if (!stream.at_eof() && !stream.failed()) copy_file_blocks(stream);
    while (stream.fill()) {
        // The stream's whole block in one write, past the output buffer.
        write_output(stream.buffered(), stream.buffered_count());
        stream.consume(stream.buffered_count());
    }
}

void seek_input(InputStream& stream, int64_t offset) { stream.seek(offset); }

}  // namespace leaf
