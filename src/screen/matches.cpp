#include "screen/matches.h"

#include <algorithm>
#include <cstring>

#include "pattern/matcher.h"
#include "platform/terminal.h"
#include "screen/columns.h"

namespace leaf {

namespace {

// Takes the reader back to a place when the lookup around it ends, however
// it ends.
class ReturnTo {
public:
    ReturnTo(Reader& reader, const TextPosition& place) : reader_(reader), place_(place) {}
    ~ReturnTo() { reader_.seek(place_); }
    ReturnTo(const ReturnTo&) = delete;
    ReturnTo& operator=(const ReturnTo&) = delete;

private:
    Reader& reader_;
    TextPosition place_;
};

// The line's bytes show as they are: no carriage return to drop, no colour
// sequence or overstrike pair to take apart.
bool shows_as_it_is(const uint8_t* raw, int64_t n) {
    const auto size = static_cast<size_t>(n);
    return !std::memchr(raw, '\r', size) && !std::memchr(raw, 0x1b, size) &&
           !std::memchr(raw, '\b', size);
}

}  // namespace

RowMatches::RowMatches(const Program* program) {
    if (program && program->code[0] != 0) matcher_ = std::make_unique<Matcher>(*program);
}

RowMatches::~RowMatches() = default;

void RowMatches::prepare(Reader& reader, bool begins_line) {
    if (!active()) return;
    const TextPosition here = reader.position();
    if (here.offset < covered_from_ || here.offset >= covered_to_) {
        found_.clear();
        covered_from_ = covered_to_ = here.offset;
        if (!(begins_line && match_buffered_lines(reader)) && reader.can_go_back())
            read_around(reader, here, begins_line);
    }
    next_ = static_cast<size_t>(
        std::partition_point(found_.begin(), found_.end(),
                             [&](const Place& p) { return p.end <= here.offset; }) -
        found_.begin());
}

bool RowMatches::match_buffered_lines(Reader& reader) {
    if (reader.has_pushback()) return false;
    const uint8_t* bytes = reader.buffered();
    const int64_t n = reader.buffered_count();
    const int64_t base = reader.position().offset;
    int64_t at = 0;
    for (int64_t lines = 0; lines < rows_ahead_ && !stopped_; ++lines) {
        const auto* line_feed =
            static_cast<const uint8_t*>(std::memchr(bytes + at, '\n', static_cast<size_t>(n - at)));
        if (!line_feed) break;
        const int64_t end = line_feed - bytes;
        match_line(bytes + at, end - at, base + at, 0);
        at = end + 1;
    }
    if (at == 0) return false;
    covered_to_ = base + at;
    return true;
}

void RowMatches::read_around(Reader& reader, const TextPosition& here, bool begins_line) {
    ReturnTo back(reader, here);
    const int64_t begin = begins_line ? here.offset : std::max<int64_t>(0, here.offset - reach_back);
    const int64_t limit = here.offset + reach_ahead;
    if (!reader.seek({begin, 0})) return;
    raw_.clear();
    int64_t line_start = begin;  // the input's offset of raw_[0]
    int64_t at = begin;          // of the next byte read
    bool line_ended = false;
    bool start_found = begins_line || begin == 0;
    while (at < limit) {
        check_break();
        if (!reader.fill()) {
            line_ended = true;
            break;
        }
        const uint8_t* bytes = reader.buffered();
        const int64_t n = std::min(reader.buffered_count(), limit - at);
        int64_t k = 0;
        if (at < here.offset) {
            // Before the place: only what follows the last line feed.
            k = std::min(n, here.offset - at);
            if (const void* found = memrchr(bytes, '\n', static_cast<size_t>(k))) {
                const int64_t after = static_cast<const uint8_t*>(found) - bytes + 1;
                raw_.assign(bytes + after, bytes + k);
                line_start = at + after;
                start_found = true;
            } else {
                raw_.insert(raw_.end(), bytes, bytes + k);
            }
        }
        const auto* line_feed = static_cast<const uint8_t*>(
            std::memchr(bytes + k, '\n', static_cast<size_t>(n - k)));
        const int64_t stop = line_feed ? line_feed - bytes : n;
        raw_.insert(raw_.end(), bytes + k, bytes + stop);
        reader.advance(stop, 0);
        at += stop;
        if (line_feed) {
            line_ended = true;
            break;
        }
    }
    // A line that begins further back than the look back reaches: no match
    // begins at the first byte, which may lie inside one.
    match_line(raw_.data(), static_cast<int64_t>(raw_.size()), line_start, start_found ? 0 : 1);
    const int64_t end = line_start + static_cast<int64_t>(raw_.size());
    covered_to_ = line_ended ? end + 1 : std::max(here.offset + 1, end - tail_margin);
}

void RowMatches::match_line(const uint8_t* raw, int64_t n, int64_t base, int64_t from) {
    const uint8_t* text = raw;
    int64_t length = n;
    const bool as_it_is = shows_as_it_is(raw, n);
    if (!as_it_is) {
        // The shown text, each byte with the offset of the thing it shows.
        std::vector<uint8_t>& plain = plain_;
        std::vector<int32_t>& plain_at = plain_at_;
        plain.clear();
        plain_at.clear();
        for (int64_t i = 0; i < n; ++i) {
            if (raw[i] == '\r') continue;
            plain.push_back(raw[i]);
            plain_at.push_back(static_cast<int32_t>(i));
        }
        shown_.clear();
        shown_at_.clear();
        const auto m = static_cast<int64_t>(plain.size());
        for (int64_t i = 0; i < m;) {
            const Shown shown = next_shown(plain.data() + i, m - i, false, Reading::text);
            const int32_t place = plain_at[static_cast<size_t>(i)];
            if (shown.kind == Shown::Kind::overstrike) {
                const auto* first = plain.data() + i + shown.shown_at;
                shown_.insert(shown_.end(), first, first + shown.shown_length);
                shown_at_.insert(shown_at_.end(), static_cast<size_t>(shown.shown_length), place);
            } else if (shown.kind != Shown::Kind::colour) {
                const auto* first = plain.data() + i;
                shown_.insert(shown_.end(), first, first + shown.length);
                shown_at_.insert(shown_at_.end(), static_cast<size_t>(shown.length), place);
            }
            i += shown.length;
        }
        text = shown_.data();
        length = static_cast<int64_t>(shown_.size());
    }
    auto place_of = [&](int64_t shown) {
        return base + (as_it_is ? shown : shown_at_[static_cast<size_t>(shown)]);
    };
    MatchExtent extent;
    while (from <= length) {
        const int result = matcher_->find_match(text, length, from, extent);
        if (result < 0 && matcher_->gave_up()) stopped_ = true;
        if (result != 1) return;
        if (extent.end > extent.start)
            found_.push_back({place_of(extent.start), place_of(extent.end - 1) + 1});
        from = extent.end > extent.start ? extent.end : extent.end + 1;
    }
}

}  // namespace leaf
