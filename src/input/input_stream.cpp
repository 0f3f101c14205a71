#include "input/input_stream.h"

#include <cstring>

#include "platform/system.h"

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
    if (c < 0) return;
    // The byte just read from the buffer goes back where it was, so that the
    // block readers see it without a special case.
    if (pushed_back_ < 0 && pos_ > 0 && buffer_[pos_ - 1] == c) {
        --pos_;
        return;
    }
    if (eof_ || error_) return;
    pushed_back_ = c;
}

int InputStream::peek_beyond(int ahead) {
    while (pos_ + ahead >= len_) {
        if (fd_ < 0) eof_ = true;
        if (eof_ || error_) return end_of_input;
        // The unread bytes move to the front, with the byte read last (which
        // unget may put back), and more are read in behind them.
        const int64_t keep_from = pos_ > 0 ? pos_ - 1 : 0;
        if (keep_from > 0) {
            std::memmove(buffer_, buffer_ + keep_from, static_cast<size_t>(len_ - keep_from));
            len_ -= keep_from;
            pos_ -= keep_from;
        }
        const int64_t got = read_fd(fd_, buffer_ + len_, static_cast<size_t>(buffer_size - len_));
        if (got < 0) error_ = true;
        if (got == 0) eof_ = true;
        if (got <= 0) return end_of_input;
        len_ += got;
    }
    return buffer_[pos_ + ahead];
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
        if (!fill_input(stream)) return;
        // Carriage returns need no care here: they count in read_offset like
        // every other byte and never end a line.
        const uint8_t* block = stream.buffered();
        int64_t count = stream.buffered_count();
        int64_t line_feeds = count_line_feeds(block, count);
        if (line_feeds < n) {
            n -= line_feeds;
            advance_input(stream, count, line_feeds);
            continue;
        }
        // The last line to skip ends in this block.
        const uint8_t* p = block;
        const uint8_t* end = block + count;
        for (int64_t k = n; k > 0; --k) {
            p = static_cast<const uint8_t*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
            ++p;
        }
        advance_input(stream, p - block, n);
        n = 0;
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

void begin_input(InputStream& stream, int fd) {
    stream.attach(fd);
    state.read_offset = 0;
    state.current_line = 0;
}

void seek_input(InputStream& stream, const TextPosition& position) {
    stream.seek(position.offset);
    state.read_offset = position.offset;
    state.current_line = position.line;
}

}  // namespace leaf
