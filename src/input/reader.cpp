#include "input/reader.h"

#include <algorithm>
#include <cstring>

#include "platform/terminal.h"

namespace leaf {

void Reader::begin(int fd) {
    stream_.attach(fd);
    position_ = {};
    at_end_ = false;
}

void Reader::park(InputStream& into) {
    stream_.swap(into);
    begin(-1);
}

bool Reader::resume(InputStream& parked) {
    stream_.swap(parked);
    position_ = {};
    at_end_ = false;
    return stream_.seek(0);
}

void Reader::unread(int c) {
    if (c == end_of_input) return;
    --position_.offset;
    if (c == '\n') --position_.line;
    stream_.unget(c);
}

bool Reader::seek(const TextPosition& place) {
    if (!stream_.seek(place.offset)) return false;
    position_ = place;
    at_end_ = false;
    return true;
}

void Reader::skip(int64_t n, bool within_kept) {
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
            return;
        }
        if (!fill()) return;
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
                line_start = {position_.offset + (last - block) + 1, position_.line + line_feeds};
            }
            advance(count, line_feeds);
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
