// The state-set simulation of a program's nodes over a line given as a
// stream: it keeps nothing of the line, so a line of any length is searched
// in the same memory, in time proportional to its length times the number
// of nodes. Up to 64 nodes the set of live nodes is one machine word.
#pragma once

#include <cstdint>
#include <cstring>

#include "pattern/analysis.h"
#include "pattern/byte_set.h"
#include "pattern/matcher.h"

namespace leaf {

// The nodes reached at one position of a line, so that each is taken once
// there; next() moves on to the next position.
class NodeMarks {
public:
    void next() {
        if (++stamp_ == 0) {
            std::memset(seen_, 0, sizeof seen_);
            stamp_ = 1;
        }
    }
    // Marks node k; false when it was marked at this position already.
    bool mark(int k) {
        if (seen_[k] == stamp_) return false;
        seen_[k] = stamp_;
        return true;
    }

private:
    uint32_t seen_[program_size + 1] = {};
    uint32_t stamp_ = 0;
};

// Whether a line holds a match of the verdict's nodes (the analysis's from
// first_node on).
class Simulation {
public:
    Simulation(const Analysis& analysis, bool anchored);

    // The small steps are here, so that a caller's line costs no calls but
    // the one that takes its bytes.
    void begin() {
        accepted_ = false;
        dead_ = false;
        if (!analysis_.one_word) return begin_lists();
        live_ = analysis_.start_set;
        accepted_ = (live_ & analysis_.accept_mask) != 0;
    }
    void feed(const uint8_t* bytes, int64_t n) {
        if (n <= 0 || accepted_ || dead_) return;
        if (analysis_.one_word) return feed_one_word(bytes, n);
        feed_lists(bytes, n);
    }
    // A match has been found.
    bool accepted() const { return accepted_; }
    // No match is possible whatever follows (only when anchored: otherwise a
    // match may always begin later).
    bool dead() const { return dead_; }
    // Whether the end of the line, where the simulation stands, completes a
    // match.
    bool accepts_at_end() {
        if (accepted_) return true;
        if (dead_) return false;
        if (!analysis_.one_word) return lists_accept_at_end();
        const uint64_t pass = analysis_.star_mask | analysis_.end_of_line_mask;
        return (closure(live_, pass) & analysis_.accept_mask) != 0;
    }

private:
    void begin_lists();
    bool lists_accept_at_end();
    // Bytes looked at one by one before the vector search is called, and
    // the shortest stretch it is called for.
    static constexpr int64_t probed_bytes = 8;
    static constexpr int64_t vector_stretch = 40;

    // The first position from i on whose byte can begin a match (one that
    // the test takes), or n. On text the next such byte is most often among
    // the next few, which a plain look finds sooner than a call of the
    // vector search; memchr is quick either way.
    template <class CanBegin>
    int64_t skip_to_start(const uint8_t* bytes, int64_t i, int64_t n, CanBegin can_begin) const {
        if (!start_finder_.one_byte()) {
            // The whole of a short stretch is looked at the same way.
            const int64_t near = n - i < vector_stretch ? n : i + probed_bytes;
            for (; i < near; ++i) {
                if (can_begin(bytes[i])) return i;
            }
            if (i == n) return n;
        }
        return i + start_finder_.find(bytes + i, n - i);
    }
    void feed_one_word(const uint8_t* bytes, int64_t n);
    void feed_lists(const uint8_t* bytes, int64_t n);
    bool add_node(uint16_t* list, int& count, int k, bool at_end);

    const Analysis& analysis_;
    const Node* nodes_;  // the verdict's nodes
    const bool anchored_;
    const ByteFinder start_finder_;  // the next byte where a match can begin

    // The live set (one word), or the list of live nodes (longer programs);
    // whether the end was reached, or nothing can be.
    uint64_t live_ = 0;
    uint16_t lists_[2][program_size + 1];
    int current_ = 0;  // which of lists_ holds the live nodes
    int live_count_ = 0;
    NodeMarks marks_;
    bool accepted_ = false;
    bool dead_ = false;
};

// The leftmost-longest match of all the analysis's nodes, leading starred
// ones included, in a line held whole: the earliest start of any match, and
// of the matches from there the latest end. Each live node carries the
// earliest start it was reached from (a later one at the same node has the
// same future and loses), so the work is the line's length times the number
// of nodes. For programs without back-references only: with them, the
// nodes are the relaxed copy.
class LongestMatch {
public:
    LongestMatch(const Analysis& analysis, bool anchored);

    // Whether a match in subject[0, length) begins at or after from (only
    // at 0 when anchored); then extent holds it.
    bool find(const uint8_t* subject, int64_t length, int64_t from, MatchExtent& extent);

private:
    void add(int list, int k, int64_t start, int64_t at, bool at_end);

    const Analysis& analysis_;
    const bool anchored_;
    ByteSet start_bytes_;      // what the nodes before the first byte consume
    ByteFinder start_finder_;  // the next byte where a match can begin

    // The live nodes in order of their starts, earliest first, and each
    // one's start, by list.
    uint16_t lists_[2][program_size + 1];
    int counts_[2] = {};
    int64_t starts_[2][program_size + 1];
    NodeMarks marks_;
    int64_t best_start_ = -1;
    int64_t best_end_ = -1;
};

}  // namespace leaf
