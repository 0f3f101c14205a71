#include "input/input_stream.h"

#include <algorithm>
#include <cstring>

#include "platform/system.h"
#include "platform/terminal.h"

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
    if (kept_ != 0 || !write_kept(keep_fd_, buffer_.get(), static_cast<size_t>(len_))) {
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
            std::memmove(buffer_.get(), buffer_.get() + keep_from, static_cast<size_t>(len_ - keep_from));
            len_ -= keep_from;
            pos_ -= keep_from;
        }
        const int64_t got = read_block(buffer_.get() + len_, buffer_size - len_);
        if (got < 0) error_ = true;
        if (got == 0) eof_ = true;
        if (got <= 0) return end_of_input;
        len_ += got;
        next_offset_ += got;
    }
    return buffer_[pos_ + ahead];
}

bool InputStream::seek(int64_t offset) {
    // Refused before anything is dropped: what is buffered stays readable.
    if (keep_fd_ >= 0) {
        if (offset < 0 || offset > kept_) return false;
    } else if (fd_ < 0 || !seek_fd(fd_, offset)) {
        return false;
    }
    pos_ = len_ = 0;
    pushed_back_ = -1;
    eof_ = error_ = false;
    next_offset_ = offset;
    return true;
}

int64_t InputStream::read_block(uint8_t* into, int64_t n) {
    if (keep_fd_ >= 0 && next_offset_ < kept_) {
        const int64_t wanted = std::min(n, kept_ - next_offset_);
        return read_at(keep_fd_, into, static_cast<size_t>(wanted), next_offset_);
    }
    const int64_t got = read_fd(fd_, into, static_cast<size_t>(n));
    // A read that waits (a pipe, a FIFO, a terminal) gives way to the break
    // key; nothing was read.
    if (got < 0) check_break();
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
    int64_t got = read_block(buffer_.get(), buffer_size);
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

}  // namespace leaf
