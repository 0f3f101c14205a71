#include "input/reader.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/system.h"
#include "platform/terminal.h"

namespace leaf {

void LineIndex::note(const TextPosition& place) {
    if (!place.line_known()) return;
    auto at = std::lower_bound(places_.begin(), places_.end(), place.offset,
                               [](const TextPosition& p, int64_t offset) { return p.offset < offset; });
    if (at != places_.end() && at->offset == place.offset) return;
    // Too close to a place kept already, on either side.
    if (at != places_.end() && at->offset - place.offset < spacing_) return;
    if (at != places_.begin() && place.offset - (at - 1)->offset < spacing_) return;
    places_.insert(at, place);
    if (static_cast<int>(places_.size()) < capacity) return;
    // Full: every other place goes, and they are kept twice as far apart.
    size_t kept = 0;
    for (size_t i = 0; i < places_.size(); i += 2) places_[kept++] = places_[i];
    places_.resize(kept);
    spacing_ *= 2;
}

TextPosition LineIndex::before(int64_t offset) const {
    auto at = std::upper_bound(places_.begin(), places_.end(), offset,
                               [](int64_t value, const TextPosition& p) { return value < p.offset; });
    return at == places_.begin() ? TextPosition{} : *(at - 1);
}

TextPosition LineIndex::before_line(int64_t line) const {
    // Offsets and lines grow together. A place kept may lie inside its line,
    // so the one wanted is in a line before: from there the line's start is
    // a line feed away.
    auto at = std::lower_bound(places_.begin(), places_.end(), line,
                               [](const TextPosition& p, int64_t value) { return p.line < value; });
    return at == places_.begin() ? TextPosition{} : *(at - 1);
}

void Reader::begin(int fd) {
    stream_.attach(fd);
    position_ = {};
    at_end_ = false;
    lines_.clear();
}

void Reader::park(InputStream& into) {
    std::swap(stream_, into);
    begin(-1);
}

bool Reader::resume(InputStream& parked) {
    std::swap(stream_, parked);
    position_ = {};
    at_end_ = false;
    lines_.clear();
    return stream_.seek(0);
}

void Reader::unread(int c) {
    if (c == end_of_input) return;
    --position_.offset;
    if (c == '\n' && position_.line >= 0) --position_.line;
    stream_.unget(c);
}

bool Reader::take_leading_form_feed() {
    if (stream_.buffered_count() == 0 && !stream_.fill()) return false;
    const uint8_t* bytes = stream_.buffered();
    const int64_t count = stream_.buffered_count();
    int64_t i = 0;
    while (i < count && bytes[i] == '\r') ++i;
    if (i == count || bytes[i] != '\f') return false;
    advance(i + 1, 0);
    return true;
}

void Reader::seek_towards_end() {
    FileStatus status;
    if (seekable() && fd_status(fd(), status) && status.is_regular &&
        status.size > position_.offset)
        seek({status.size, unknown_line});
}

bool Reader::seek(const TextPosition& place) {
    if (!stream_.seek(place.offset)) return false;
    // What was known where the reader stood serves later counts.
    lines_.note(position_);
    lines_.note(place);
    position_ = place;
    at_end_ = false;
    return true;
}

bool Reader::count_line() {
    if (position_.line_known()) return true;
    const int64_t target = position_.offset;
    const TextPosition from = lines_.before(target);
    const TextPosition here = position_;
    const bool was_at_end = at_end_;
    try {
        if (!stream_.seek(from.offset)) return false;
        position_ = from;
        while (position_.offset < target && !has_pushback()) {
            check_break();
            if (!fill()) break;
            const int64_t n = std::min(buffered_count(), target - position_.offset);
            advance(n, count_line_feeds(buffered(), n));
            lines_.note(position_);
        }
        while (position_.offset < target && next() != end_of_input) {
        }
    } catch (const Interrupted&) {
        // Broken off: the reader goes back where it stood, the line unknown.
        stream_.seek(here.offset);
        position_ = here;
        at_end_ = was_at_end;
        throw;
    }
    if (position_.offset != target) {
        // The input holds less than it did: the place is gone.
        stream_.seek(here.offset);
        position_ = here;
        at_end_ = was_at_end;
        return false;
    }
    at_end_ = was_at_end;
    lines_.note(position_);
    return true;
}

bool Reader::seek_line(int64_t line) {
    if (!seek(lines_.before_line(line))) return false;
    skip_lines(line - position_.line);
    return true;
}

int64_t Reader::skip(int64_t n, bool within_kept) {
    const int64_t wanted = n;
    // Where the line the reader is in began, as far as the skip has seen.
    TextPosition line_start = position_;
    while (n > 0) {
        if (has_pushback()) {
            if (next() == '\n') {
                --n;
                line_start = position_;
            }
            continue;
        }
        check_break();
        if (within_kept && stream_.at_end_of_kept()) {
            // Everything from the line start on is still kept, so the seek
            // is granted; were it refused, the reader would stay here.
            seek(line_start);
            return wanted - n;
        }
        if (!fill()) return wanted - n;
        // Carriage returns need no care here: they count in the offset like
        // every other byte and never end a line.
        const uint8_t* block = buffered();
        const int64_t count = buffered_count();
        const int64_t line_feeds = count_line_feeds(block, count);
        if (line_feeds < n) {
            n -= line_feeds;
            if (within_kept && line_feeds > 0) {
                const auto* last = static_cast<const uint8_t*>(
                    memrchr(block, '\n', static_cast<size_t>(count)));
                line_start = {position_.offset + (last - block) + 1,
                              lines_after(position_.line, line_feeds)};
            }
            advance(count, line_feeds);
            lines_.note(position_);
            continue;
        }
        // The last line to skip ends in this block.
        const uint8_t* p = block;
        const uint8_t* end = block + count;
        for (int64_t k = n; k > 0; --k) {
            p = static_cast<const uint8_t*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
            ++p;
        }
        advance(p - block, n);
        n = 0;
    }
    return wanted;
}

TextPosition Reader::start_of_line(const TextPosition& at) {
    int64_t end = at.offset;
    while (end > 0) {
        check_break();
        const int64_t begin = std::max<int64_t>(0, end - InputStream::buffer_size);
        if (!stream_.seek(begin)) break;
        int64_t offset = begin;
        int64_t last_line_feed = -1;
        while (offset < end && stream_.fill()) {
            const int64_t n = std::min(stream_.buffered_count(), end - offset);
            const uint8_t* bytes = stream_.buffered();
            if (const void* found = memrchr(bytes, '\n', static_cast<size_t>(n)))
                last_line_feed = offset + (static_cast<const uint8_t*>(found) - bytes);
            stream_.consume(n);
            offset += n;
        }
        if (last_line_feed >= 0) return stand_at({last_line_feed + 1, at.line});
        end = begin;
    }
    return stand_at({0, at.line});
}

TextPosition Reader::stand_at(const TextPosition& place) {
    seek(place);
    return place;
}

}  // namespace leaf
