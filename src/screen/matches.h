// The matches of the last pattern on the rows drawn: each line's shown text,
// as the search tests it (colour sequences left out, an overstruck character
// once, carriage returns dropped), is matched, and every match is kept as the
// bytes of the input it covers, for the row reader to draw in standout.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "input/reader.h"
#include "pattern/program.h"

namespace leaf {

class Matcher;

class RowMatches {
public:
    // A line is matched whole when the row's place lies within this many
    // bytes of its start; a row further into a longer line is matched from
    // this many bytes before it, where no match may begin at the first.
    static constexpr int64_t reach_back = int64_t{1} << 16;
    // And the line is matched up to its end, or this many bytes after the
    // row's place: a match is sought only among the bytes so read, and rows
    // that begin within the last tail_margin of them read again from their
    // own place.
    static constexpr int64_t reach_ahead = int64_t{1} << 17;
    static constexpr int64_t tail_margin = int64_t{1} << 12;

    // The matches of the program; none when it is nullptr or holds no code
    // (no search has compiled a pattern).
    explicit RowMatches(const Program* program);
    ~RowMatches();
    RowMatches(const RowMatches&) = delete;
    RowMatches& operator=(const RowMatches&) = delete;

    // There is a pattern to draw, and it has not been given up.
    bool active() const { return matcher_ != nullptr && !stopped_; }

    // Made from this program (kept from one screenful to the next while the
    // pattern stays).
    bool made_from(const Program& program) const;
    // The rows of a new screenful are drawn next, from wherever the reader
    // stands: nothing found before is taken for known.
    void begin_rows();
    // The screenful is drawn: what was found and the work space are let go.
    void end_rows();

    // At most this many rows are drawn from the next one on (at least one):
    // as many lines as that, where their bytes are at hand, are matched at
    // once.
    void expect_rows(int64_t rows) { rows_ahead_ = rows < 1 ? 1 : rows; }

    // The row whose text begins at the reader's position is drawn next (each
    // after the last): the matches on its line are made known from there on. begins_line: an
    // input line begins there. The lines the stream holds whole are matched
    // where they stand; anything else is read around the place, and the
    // reader is taken back to it, on an input that can go back (on one that
    // cannot, such a row shows no match). A line on which the matcher gives
    // up (its step budget) ends the drawing of matches for this object's
    // rows.
    // With read_around false, only what the stream holds is looked at, and
    // a row whose matches stay unknown asks again where they are needed.
    void prepare(Reader& reader, bool begins_line, bool read_around = true) {
        // Rows are drawn one after the other: the matches already passed
        // are passed over by marked().
        const int64_t here = reader.position().offset;
        if (active() && (here < covered_from_ || here >= covered_to_))
            find_from(reader, begins_line, read_around);
    }

    // Whether the bytes [start, end) of the input, one thing of a row, hold
    // part of a match. Asked in increasing order from the place prepared.
    // until is set to where the answer may change: every thing after start
    // that ends by until gets the same one (past what is known, the row
    // prepares again).
    bool marked(int64_t start, int64_t end, int64_t& until) {
        while (next_ < found_.size() && found_[next_].end <= start) ++next_;
        if (next_ == found_.size()) {
            until = covered_to_;
            return false;
        }
        const Place& next = found_[next_];
        const bool in = next.start < end;
        until = std::min(in ? next.end : next.start, covered_to_);
        return in;
    }

private:
    struct Place {
        int64_t start;
        int64_t end;
    };

    // prepare where what is known does not cover the reader's position.
    void find_from(Reader& reader, bool begins_line, bool read_around_it);
    // Matches the line raw[0, n), whose first byte is the input's byte at
    // base; no match begins before shown byte from.
    void match_line(const uint8_t* raw, int64_t n, int64_t base, int64_t from);
    // Where the run first stands in bytes[0, n), or nullptr.
    const void* find_run(const uint8_t* bytes, int64_t n) const;
    // The line's shown text into shown_, with the places its bytes come from.
    void show_text(const uint8_t* raw, int64_t n);
    // The offset in the line of the thing shown byte k of shown_ comes from.
    int64_t place_of(int64_t k) const;
    // The matches of the pattern in text[from, n), for base.
    void find_matches(const uint8_t* text, int64_t n, int64_t from, bool as_it_is, int64_t base);
    bool match_buffered_lines(Reader& reader);
    // Matches the lines bytes[0, n), each ended by its line feed, whose
    // first byte is the input's byte at base.
    void match_lines(const uint8_t* bytes, int64_t n, int64_t base);
    void read_around(Reader& reader, const TextPosition& here, bool begins_line);

    Program program_;
    std::unique_ptr<Matcher> matcher_;
    // The bytes every line with a match holds, to pass over lines without
    // them; when the pattern is nothing else (no anchor, no case ignored),
    // its matches are where they stand.
    std::string run_;
    bool only_run_ = false;
    bool stopped_ = false;
    int64_t rows_ahead_ = 1;
    std::vector<Place> found_;  // in order, none overlapping
    size_t next_ = 0;
    // The bytes of the input for which found_ is complete.
    int64_t covered_from_ = 0;
    int64_t covered_to_ = 0;
    // From shown byte shown of the text on, the bytes come from the line's
    // bytes from raw on, one for one, or (one thing: an overstruck
    // character) all from raw.
    struct Stretch {
        int64_t shown;
        int64_t raw;
        bool one_thing;
    };
    // Work space: a line read around a place, its bytes without carriage
    // returns (each with its offset in the line), and its shown text.
    std::vector<uint8_t> raw_;
    std::vector<uint8_t> plain_;
    std::vector<int32_t> plain_at_;
    std::vector<uint8_t> shown_;  // its first shown_length_ bytes
    int64_t shown_length_ = 0;
    std::vector<Stretch> stretches_;
};

}  // namespace leaf
