#include "input/input_stream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include "platform/system.h"
#include "platform/terminal.h"

namespace leaf {

void InputStream::attach(int fd) {
    fd_ = fd;
    seekable_ = fd >= 0 && can_seek(fd);
    close_fd(keep_fd_);
    keep_fd_ = -1;
    kept_ = 0;
    std::vector<uint8_t>().swap(held_);
    keep_stopped_ = false;
    room_ = 0;
    next_offset_ = 0;
    keep_lost_ = false;
    keep_loss_reported_ = false;
    descriptor_done_ = false;
    read_error_ = 0;
    read_error_noted_ = false;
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
    // What is buffered already was read before the copy began: it goes
    // first, and it must be all that was read.
    if (next_offset_ != len_) {
        keep_lost_ = true;
        return false;
    }
    keep_fd_ = open_unnamed_temporary();
    if (keep_fd_ < 0) {
        keep_lost_ = true;
        return false;
    }
    if (len_ > 0) store(buffer_.get(), len_);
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
        // unget may put back), or, where no copy can read them again, the
        // last bytes taken; more are read in behind them.
        const int64_t behind = refill_is_unkept() ? lookback : 1;
        const int64_t keep_from = std::max<int64_t>(0, pos_ - behind);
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
    if (offset < 0) return false;
    // Refused before anything is dropped: what is buffered stays readable.
    const int64_t buffer_start = next_offset_ - len_;
    if (offset >= buffer_start && offset <= next_offset_ && buffer_still_read()) {
        // Inside the buffer: the bytes are there, and the descriptor stands
        // after them. The flags still tell what lies past them, unless the
        // descriptor may have more now (a file that grows, a pipe read
        // without waiting).
        pos_ = offset - buffer_start;
        pushed_back_ = -1;
        if (!descriptor_done_) eof_ = error_ = false;
        return true;
    }
    if (keep_fd_ >= 0) {
        if (offset > stored_end()) return false;
    } else if (fd_ < 0 || !seekable_ || !seek_fd(fd_, offset)) {
        return false;
    }
    pos_ = len_ = 0;
    pushed_back_ = -1;
    eof_ = error_ = false;
    next_offset_ = offset;
    return true;
}

bool InputStream::buffer_still_read() const {
    if (!seekable_) return true;
    // A file cut short since its bytes were read is read again: its size
    // tells.
    FileStatus status;
    return len_ > 0 && fd_status(fd_, status) &&
           (!status.is_regular || status.size >= next_offset_);
}

void InputStream::forget_buffer() {
    if (!seekable_) return;
    pos_ = len_ = 0;
    pushed_back_ = -1;
}

void InputStream::note_read_error(int error) {
    if (read_error_noted_) return;
    read_error_noted_ = true;
    read_error_ = error;
}

bool InputStream::copy_has_room(int64_t n) {
    if (n <= room_) {
        room_ -= n;
        return true;
    }
    int64_t available = 0;
    int64_t total = 0;
    if (!file_system_space(keep_fd_, available, total)) {
        // The file system cannot tell: the writes themselves will.
        room_ = std::numeric_limits<int64_t>::max();
        return true;
    }
    const int64_t usable = available - total / 20;
    if (usable < n) return false;
    // Asked again once another hundredth of the file system is written, so
    // that a large one costs a call in many blocks and a small one is
    // watched closely.
    room_ = std::min(usable, n + total / 100) - n;
    return true;
}

void InputStream::store(const uint8_t* bytes, int64_t n) {
    if (!keep_stopped_ && copy_has_room(n) &&
        write_kept(keep_fd_, bytes, static_cast<size_t>(n))) {
        kept_ += n;
        return;
    }
    // The copy takes no more. These bytes are held instead: everything read
    // can still be read again, until the descriptor is read past them.
    keep_stopped_ = true;
    keep_lost_ = true;
    held_.assign(bytes, bytes + n);
}

void InputStream::drop_copy() {
    close_fd(keep_fd_);
    keep_fd_ = -1;
    kept_ = 0;
    std::vector<uint8_t>().swap(held_);
}

int64_t InputStream::read_block(uint8_t* into, int64_t n) {
    if (keep_fd_ >= 0) {
        if (next_offset_ < kept_) {
            const int64_t wanted = std::min(n, kept_ - next_offset_);
            return read_at(keep_fd_, into, static_cast<size_t>(wanted), next_offset_);
        }
        if (next_offset_ < stored_end()) {
            const int64_t from = next_offset_ - kept_;
            const int64_t k = std::min(n, static_cast<int64_t>(held_.size()) - from);
            std::memcpy(into, held_.data() + from, static_cast<size_t>(k));
            return k;
        }
    }
    // After its end or a failure, an input that cannot seek is not read
    // again: a terminal's end is met once, and what follows a failed read
    // is no part of the input.
    if (descriptor_done_) return 0;
    const int64_t got = read_fd(fd_, into, static_cast<size_t>(n));
    if (got < 0) {
        const int error = errno;
        // A read that waits (a pipe, a FIFO, a terminal) gives way to the
        // break key; nothing was read.
        check_break();
        // Nothing there yet on a pipe the pager reads without waiting (it
        // follows it): no failure, and the pipe is read again later.
        if (error == EAGAIN || error == EWOULDBLOCK) return got;
        note_read_error(error);
        if (!seekable_) descriptor_done_ = true;
        return got;
    }
    if (got == 0 && !seekable_) descriptor_done_ = true;
    if (got > 0 && keep_fd_ >= 0) {
        // Bytes past the held block: the input can no longer be kept whole,
        // and the copy goes, with going back.
        if (keep_stopped_)
            drop_copy();
        else
            store(into, got);
    }
    return got;
}

bool InputStream::fill() {
    if (pos_ < len_) return true;
    if (eof_ || error_) return false;
    if (fd_ < 0) {
        pos_ = len_ = 0;
        eof_ = true;
        return false;
    }
    // The last bytes taken stay in front where nothing else could give them
    // again.
    const int64_t behind = refill_is_unkept() ? std::min(len_, lookback) : 0;
    if (behind > 0)
        std::memmove(buffer_.get(), buffer_.get() + len_ - behind, static_cast<size_t>(behind));
    pos_ = len_ = behind;
    const int64_t got = read_block(buffer_.get() + len_, buffer_size - len_);
    if (got < 0) error_ = true;
    if (got == 0) eof_ = true;
    if (got <= 0) return false;
    len_ += got;
    next_offset_ += got;
    return true;
}

int64_t InputStream::read_unbuffered(uint8_t* into, int64_t n) {
    if (error_) return -1;
    if (eof_ || fd_ < 0) {
        eof_ = true;
        return 0;
    }
    const int64_t got = read_block(into, n);
    if (got < 0) error_ = true;
    if (got == 0) eof_ = true;
    if (got <= 0) return got;
    // The buffer, used up, now stands after these bytes.
    pos_ = len_ = 0;
    next_offset_ += got;
    return got;
}

int InputStream::refill_and_get() {
    if (!fill()) return end_of_input;
    return buffer_[pos_++];
}

}  // namespace leaf
