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

constexpr uint8_t escape = 0x1b;

// Text without ESC, backspace or carriage return: its shown text is itself.
bool shows_as_it_is(const uint8_t* bytes, size_t n) {
    return !std::memchr(bytes, escape, n) && !std::memchr(bytes, '\b', n) &&
           !std::memchr(bytes, '\r', n);
}

// The program matches its required run and nothing else: literals, and
// groups around them.
bool only_literals(const Program& program) {
    if (program.anchored || program.ignore_case) return false;
    for (int p = 0; p < program_size;) {
        const Item item = decode_item(program, p);
        if (!item.valid()) return false;
        if (item.base == op_end) return true;
        if (item.star || (item.base != op_literal && item.base != op_group_start &&
                          item.base != op_group_end))
            return false;
        p += item.size;
    }
    return false;
}

}  // namespace

RowMatches::RowMatches(const Program* program) {
    if (!program || program->code[0] == 0) return;
    program_ = *program;
    matcher_ = std::make_unique<Matcher>(*program);
    if (!matcher_->required_run_ignores_case()) {
        run_ = std::string(matcher_->longest_required_run());
        only_run_ = !run_.empty() && only_literals(*program);
    }
}

RowMatches::~RowMatches() = default;

bool RowMatches::made_from(const Program& program) const {
    return program.anchored == program_.anchored && program.ignore_case == program_.ignore_case &&
           std::memcmp(program.code, program_.code, sizeof program.code) == 0;
}

void RowMatches::begin_rows() {
    stopped_ = false;
    rows_ahead_ = 1;
    next_ = 0;
    covered_from_ = covered_to_ = 0;
    found_.clear();
}

void RowMatches::end_rows() {
    // The matcher is kept; the rest goes, so that a long line met once holds
    // no memory while leaf waits, nor for the rest of the session.
    covered_from_ = covered_to_ = 0;
    next_ = 0;
    std::vector<Place>().swap(found_);
    std::vector<uint8_t>().swap(raw_);
    std::vector<uint8_t>().swap(plain_);
    std::vector<int32_t>().swap(plain_at_);
    std::vector<uint8_t>().swap(shown_);
    shown_length_ = 0;
    std::vector<Stretch>().swap(stretches_);
}

void RowMatches::find_from(Reader& reader, bool begins_line, bool read_around_it) {
    const TextPosition here = reader.position();
    found_.clear();
    next_ = 0;
    covered_from_ = covered_to_ = here.offset;
    if (!(begins_line && match_buffered_lines(reader)) && read_around_it && reader.can_go_back())
        read_around(reader, here, begins_line);
}

bool RowMatches::match_buffered_lines(Reader& reader) {
    if (reader.has_pushback()) return false;
    const uint8_t* bytes = reader.buffered();
    const int64_t n = reader.buffered_count();
    // The lines wanted that the buffer holds whole.
    int64_t end = 0;
    for (int64_t lines = 0; lines < rows_ahead_; ++lines) {
        const auto* line_feed =
            static_cast<const uint8_t*>(std::memchr(bytes + end, '\n', static_cast<size_t>(n - end)));
        if (!line_feed) break;
        end = line_feed - bytes + 1;
    }
    if (end == 0) return false;
    const int64_t base = reader.position().offset;
    covered_to_ = base + end;
    match_lines(bytes, end, base);
    return true;
}

void RowMatches::match_lines(const uint8_t* bytes, int64_t n, int64_t base) {
    const auto size = static_cast<size_t>(n);
    const bool as_they_are = shows_as_it_is(bytes, size);
    if (!as_they_are || run_.empty() || run_.find('\n') != std::string::npos) {
        for (int64_t at = 0; at < n && !stopped_;) {
            const int64_t end = static_cast<const uint8_t*>(
                                    std::memchr(bytes + at, '\n', static_cast<size_t>(n - at))) -
                                bytes;
            match_line(bytes + at, end - at, base + at, 0);
            at = end + 1;
        }
        return;
    }
    // Lines that show as they are: only those that hold the run are
    // matched, and where the pattern is the run its matches are where the
    // run stands.
    const auto length = static_cast<int64_t>(run_.size());
    for (int64_t at = 0; at < n && !stopped_;) {
        const void* hit = find_run(bytes + at, n - at);
        if (!hit) return;
        const int64_t start = static_cast<const uint8_t*>(hit) - bytes;
        if (only_run_) {
            found_.push_back({base + start, base + start + length});
            at = start + length;
            continue;
        }
        const void* before = memrchr(bytes + at, '\n', static_cast<size_t>(start - at));
        const int64_t line = before ? static_cast<const uint8_t*>(before) - bytes + 1 : at;
        const int64_t end = static_cast<const uint8_t*>(std::memchr(
                                bytes + start, '\n', static_cast<size_t>(n - start))) -
                            bytes;
        find_matches(bytes + line, end - line, 0, true, base + line);
        at = end + 1;
    }
}

void RowMatches::read_around(Reader& reader, const TextPosition& here, bool begins_line) {
    ReturnTo back(reader, here);
    const int64_t begin = begins_line ? here.offset : std::max<int64_t>(0, here.offset - reach_back);
    const int64_t limit = here.offset + reach_ahead;
    // At a line's start the line is read from where the reader stands
    // (unless a byte was given back that the buffer does not hold).
    const TextPosition from = begin == here.offset ? here : TextPosition{begin, unknown_line};
    if ((begin != here.offset || reader.has_pushback()) && !reader.seek(from))
        return;
    raw_.clear();
    int64_t line_start = begin;  // the input's offset of raw_[0]
    int64_t at = begin;          // of the next byte read
    bool line_ended = false;
    bool start_found = begins_line || begin == 0;
    while (at < limit) {
        check_break();
        // Past the kept text of an input whose copy stopped nothing could be
        // read again: the line is matched as far as it is kept.
        if (reader.at_end_of_kept()) break;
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

const void* RowMatches::find_run(const uint8_t* bytes, int64_t n) const {
    const auto length = static_cast<int64_t>(run_.size());
    const auto first = static_cast<uint8_t>(run_[0]);
    if (length == 1) return std::memchr(bytes, first, static_cast<size_t>(n));
    // The run's first byte is looked for and the rest compared, which costs
    // less than setting memmem up and passes over text quickly while that
    // byte is rare in it; once it has proved common (a byte in 16 a false
    // lead), memmem keeps the search linear.
    int64_t misses = 0;
    for (const uint8_t* at = bytes; n - (at - bytes) >= length;) {
        const auto left = static_cast<size_t>(n - (at - bytes) - length + 1);
        if (misses > 64 + (at - bytes) / 16)
            return memmem(at, static_cast<size_t>(n - (at - bytes)), run_.data(), run_.size());
        at = static_cast<const uint8_t*>(std::memchr(at, first, left));
        if (!at) return nullptr;
        if (std::memcmp(at + 1, run_.data() + 1, static_cast<size_t>(length - 1)) == 0) return at;
        ++at;
        ++misses;
    }
    return nullptr;
}

void RowMatches::match_line(const uint8_t* raw, int64_t n, int64_t base, int64_t from) {
    // The carriage return of a line that ends in CR LF is no part of it.
    if (n > 0 && raw[n - 1] == '\r') --n;
    const auto size = static_cast<size_t>(n);
    const bool as_it_is = shows_as_it_is(raw, size);
    const uint8_t* text = raw;
    int64_t length = n;
    if (!as_it_is) {
        show_text(raw, n);
        text = shown_.data();
        length = shown_length_;
    }
    // A line cannot match without the run: most lines of most searches.
    // (Where the pattern is only the run, looking for its matches is that
    // test.)
    if (!run_.empty() && !only_run_ && !find_run(text, length)) return;
    find_matches(text, length, from, as_it_is, base);
}

void RowMatches::show_text(const uint8_t* raw, int64_t n) {
    stretches_.clear();
    // The shown text is never longer than the line.
    if (static_cast<int64_t>(shown_.size()) < n) shown_.resize(static_cast<size_t>(n));
    uint8_t* out = shown_.data();
    int64_t used = 0;
    // The bytes without carriage returns, which the reader drops (one can
    // stand inside a colour sequence or an overstrike pair); where there are
    // none, the line as it is.
    const uint8_t* bytes = raw;
    int64_t m = n;
    const int32_t* at = nullptr;
    if (std::memchr(raw, '\r', static_cast<size_t>(n))) {
        plain_.clear();
        plain_at_.clear();
        for (int64_t i = 0; i < n; ++i) {
            if (raw[i] == '\r') continue;
            plain_.push_back(raw[i]);
            plain_at_.push_back(static_cast<int32_t>(i));
        }
        bytes = plain_.data();
        m = static_cast<int64_t>(plain_.size());
        at = plain_at_.data();
    }
    auto raw_of = [&](int64_t i) { return at ? int64_t{at[i]} : i; };
    // Stretches without ESC or a backspace show as they are, a byte from a
    // byte (with carriage returns dropped, each byte a stretch of its own);
    // the things at an ESC or around a backspace are taken apart.
    auto add_bytes = [&](int64_t from, int64_t to) {
        if (to <= from) return;
        if (at) {
            for (int64_t i = from; i < to; ++i) stretches_.push_back({used + (i - from), raw_of(i), true});
        } else {
            stretches_.push_back({used, from, false});
        }
        std::memcpy(out + used, bytes + from, static_cast<size_t>(to - from));
        used += to - from;
    };
    for (int64_t i = 0; i < m;) {
        int64_t j = i;
        while (j < m && bytes[j] != escape && bytes[j] != '\b') ++j;
        // The character before a backspace may be overstruck: it is taken
        // apart with it.
        int64_t stop = j;
        if (j < m && bytes[j] == '\b' && j > i) {
            stop = j - 1;
            while (stop > i && (bytes[stop] & 0xc0) == 0x80) --stop;
        }
        add_bytes(i, stop);
        i = stop;
        if (i >= m) break;
        // Most ESCs begin a colour sequence, which shows nothing: ESC [, the
        // parameters and m, within what next_shown looks at.
        if (bytes[i] == escape && i + 1 < m && bytes[i + 1] == '[') {
            int64_t k = i + 2;
            while (k < m && k - i < shown_window && ((bytes[k] >= '0' && bytes[k] <= '9') ||
                                                     bytes[k] == ';' || bytes[k] == ':'))
                ++k;
            if (k < m && k - i < shown_window && bytes[k] == 'm') {
                i = k + 1;
                continue;
            }
        }
        const Shown shown = next_shown(bytes + i, m - i, false, Reading::text);
        if (shown.kind == Shown::Kind::overstrike) {
            stretches_.push_back({used, raw_of(i), true});
            std::memcpy(out + used, bytes + i + shown.shown_at, static_cast<size_t>(shown.shown_length));
            used += shown.shown_length;
        } else if (shown.kind != Shown::Kind::colour) {
            add_bytes(i, i + shown.length);
        }
        i += shown.length;
    }
    shown_length_ = used;
}

int64_t RowMatches::place_of(int64_t k) const {
    const auto after = std::upper_bound(stretches_.begin(), stretches_.end(), k,
                                        [](int64_t shown, const Stretch& s) { return shown < s.shown; });
    const Stretch& s = *(after - 1);
    return s.one_thing ? s.raw : s.raw + (k - s.shown);
}

void RowMatches::find_matches(const uint8_t* text, int64_t n, int64_t from, bool as_it_is,
                              int64_t base) {
    auto place = [&](int64_t k) { return base + (as_it_is ? k : place_of(k)); };
    auto add = [&](int64_t start, int64_t end) {
        found_.push_back({place(start), place(end - 1) + 1});
    };
    if (only_run_) {
        const auto length = static_cast<int64_t>(run_.size());
        for (int64_t at = from; at + length <= n;) {
            const void* hit = find_run(text + at, n - at);
            if (!hit) return;
            const int64_t start = static_cast<const uint8_t*>(hit) - text;
            add(start, start + length);
            at = start + length;
        }
        return;
    }
    MatchExtent extent;
    while (from <= n) {
        const int result = matcher_->find_match(text, n, from, extent);
        if (result < 0 && matcher_->gave_up()) stopped_ = true;
        if (result != 1) return;
        if (extent.end > extent.start) add(extent.start, extent.end);
        from = extent.end > extent.start ? extent.end : extent.end + 1;
    }
}

}  // namespace leaf
