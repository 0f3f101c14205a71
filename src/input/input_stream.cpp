#include "input/input_stream.h"

#include <algorithm>
#include <cstring>

#include "platform/system.h"

namespace leaf {

void InputStream::attach(int fd) {
    fd_ = fd;
    seekable_ = fd >= 0 && can_seek(fd);
    close_fd(keep_fd_);
    keep_fd_ = -1;
    kept_ = 0;
    next_offset_ = 0;
    keep_lost_ = false;
    keep_loss_reported_ = false;
    pos_ = len_ = 0;
    pushed_back_ = -1;
    eof_ = error_ = false;
}

void InputStream::close() {
    close_fd(fd_);
    attach(-1);
}

bool InputStream::keep_for_going_back() {
    if (fd_ < 0 || seekable_ || keep_fd_ >= 0) return true;
    keep_fd_ = open_unnamed_temporary();
    if (keep_fd_ < 0) {
        keep_lost_ = true;
        return false;
    }
    // What is buffered already was read before the copy began: it goes first.
    kept_ = next_offset_ - len_;
    if (kept_ != 0 || !write_kept(keep_fd_, buffer_, static_cast<size_t>(len_))) {
        close_fd(keep_fd_);
        keep_fd_ = -1;
        keep_lost_ = true;
        return false;
    }
    kept_ = len_;
    return true;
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
        const int64_t got = read_block(buffer_ + len_, buffer_size - len_);
        if (got < 0) error_ = true;
        if (got == 0) eof_ = true;
        if (got <= 0) return end_of_input;
        len_ += got;
        next_offset_ += got;
    }
    return buffer_[pos_ + ahead];
}

bool InputStream::seek(int64_t offset) {
    pos_ = len_ = 0;
    pushed_back_ = -1;
    eof_ = error_ = false;
    if (keep_fd_ >= 0) {
        if (offset < 0 || offset > kept_) return false;
        next_offset_ = offset;
        return true;
    }
    if (fd_ < 0 || !seek_fd(fd_, offset)) return false;
    next_offset_ = offset;
    return true;
}

int64_t InputStream::read_block(uint8_t* into, int64_t n) {
    if (keep_fd_ >= 0 && next_offset_ < kept_) {
        const int64_t wanted = std::min(n, kept_ - next_offset_);
        return read_at(keep_fd_, into, static_cast<size_t>(wanted), next_offset_);
    }
    const int64_t got = read_fd(fd_, into, static_cast<size_t>(n));
    if (got > 0 && keep_fd_ >= 0) {
        if (write_kept(keep_fd_, into, static_cast<size_t>(got))) {
            kept_ += got;
        } else {
            // The copy cannot follow any more: the input is read on as a
            // pipe is, with no going back.
            close_fd(keep_fd_);
            keep_fd_ = -1;
            keep_lost_ = true;
        }
    }
    return got;
}

bool InputStream::fill() {
    if (pos_ < len_) return true;
    if (eof_ || error_) return false;
    pos_ = len_ = 0;
    if (fd_ < 0) {
        eof_ = true;
        return false;
    }
    int64_t got = read_block(buffer_, sizeof buffer_);
    if (got < 0) error_ = true;
    if (got == 0) eof_ = true;
    if (got <= 0) return false;
    len_ = got;
    next_offset_ += got;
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

TextPosition start_of_line(InputStream& stream, const TextPosition& at) {
    int64_t end = at.offset;
    while (end > 0) {
        const int64_t begin = std::max<int64_t>(0, end - InputStream::buffer_size);
        if (!stream.seek(begin)) break;
        int64_t offset = begin;
        int64_t last_line_feed = -1;
        while (offset < end && stream.fill()) {
            const int64_t n = std::min(stream.buffered_count(), end - offset);
            const uint8_t* bytes = stream.buffered();
            for (int64_t i = n; i > 0; --i) {
                if (bytes[i - 1] == '\n') {
                    last_line_feed = offset + i - 1;
                    break;
                }
            }
            stream.consume(n);
            offset += n;
        }
        if (last_line_feed >= 0) return {last_line_feed + 1, at.line};
        end = begin;
    }
    return {0, at.line};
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
