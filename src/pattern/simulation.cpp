#include "pattern/simulation.h"


namespace leaf {

Simulation::Simulation(const Analysis& analysis, bool anchored)
    : analysis_(analysis),
      nodes_(analysis.nodes + analysis.first_node),
      anchored_(anchored),
      start_finder_(analysis.start_bytes) {}

void Simulation::begin_lists() {
    marks_.next();
    current_ = 0;
    live_count_ = 0;
    accepted_ = add_node(lists_[0], live_count_, 0, false);
}

// Adds node k, with what it leads to without consuming a byte, to list; true
// when that reaches the end. An end-of-line node is passed only at_end;
// otherwise it stays in the list, to be passed if the line ends there.
bool Simulation::add_node(uint16_t* list, int& count, int k, bool at_end) {
    for (;;) {
        if (!marks_.mark(k)) return false;
        const Node& node = nodes_[k];
        switch (node.kind) {
        case node_accept:
            return true;
        case node_end_of_line:
            if (!at_end) {
                list[count++] = static_cast<uint16_t>(k);
                return false;
            }
            ++k;
            continue;
        case node_char:
            list[count++] = static_cast<uint16_t>(k);
            if (!node.star) return false;
            ++k;  // a starred item may also match nothing
            continue;
        }
    }
}

void Simulation::feed_one_word(const uint8_t* bytes, int64_t n) {
    const Analysis& a = analysis_;
    const uint64_t* const masks = a.byte_masks;
    const uint64_t star = a.star_mask;
    const uint64_t accept = a.accept_mask;
    const uint64_t start = a.start_set;
    const bool anchored = anchored_;
    uint64_t d = live_;
    int64_t i = 0;
    while (i < n) {
        if (!anchored && d == start) {
            // Only the thread started here is alive: skip to where it can
            // consume a byte.
            i = skip_to_start(bytes, i, n, [=](uint8_t c) { return (masks[c] & start) != 0; });
            if (i == n) break;
        }
        const uint64_t consumed = d & masks[bytes[i]];
        ++i;
        d = ((consumed & ~star) << 1) | (consumed & star);
        if (!anchored) d |= 1;
        d = closure(d, star);
        if (d & accept) {
            accepted_ = true;
            break;
        }
        if (d == 0) {
            dead_ = true;
            break;
        }
    }
    live_ = d;
}

void Simulation::feed_lists(const uint8_t* bytes, int64_t n) {
    const Analysis& a = analysis_;
    int64_t i = 0;
    while (i < n) {
        if (!anchored_ && a.start_skippable && live_count_ == 1 && lists_[current_][0] == 0) {
            // Only the thread started here is alive: skip to where it can
            // consume its first byte.
            i = skip_to_start(bytes, i, n, [&a](uint8_t c) { return a.start_bytes.has(c); });
            if (i == n) return;
        }
        const uint8_t c = bytes[i];
        ++i;
        marks_.next();
        const uint16_t* from = lists_[current_];
        uint16_t* to = lists_[1 - current_];
        int next_count = 0;
        for (int j = 0; j < live_count_; ++j) {
            const int k = from[j];
            const Node& node = nodes_[k];
            if (node.kind != node_char || !node.accepts.has(c)) continue;
            if (add_node(to, next_count, node.star ? k : k + 1, false)) {
                accepted_ = true;
                return;
            }
        }
        if (!anchored_ && add_node(to, next_count, 0, false)) {
            accepted_ = true;
            return;
        }
        current_ = 1 - current_;
        live_count_ = next_count;
        if (live_count_ == 0) {
            dead_ = true;  // only when anchored: otherwise node 0 is always live
            return;
        }
    }
}

bool Simulation::lists_accept_at_end() {
    marks_.next();
    uint16_t* scratch = lists_[1 - current_];
    int count = 0;
    for (int j = 0; j < live_count_; ++j) {
        if (add_node(scratch, count, lists_[current_][j], true)) return true;
    }
    return false;
}

namespace {

// What the nodes live before the first byte consume: those up to the first
// that consumes a byte unstarred, or to an end-of-line or the end.
ByteSet bytes_before_the_first(const Analysis& a) {
    ByteSet out;
    for (int k = 0; k < a.node_count; ++k) {
        const Node& node = a.nodes[k];
        if (node.kind != node_char) break;
        out.add(node.accepts);
        if (!node.star) break;
    }
    return out;
}

}  // namespace

LongestMatch::LongestMatch(const Analysis& analysis, bool anchored)
    : analysis_(analysis),
      anchored_(anchored),
      start_bytes_(bytes_before_the_first(analysis)),
      start_finder_(start_bytes_) {}

// Adds node k, reached from start, with what it leads to without consuming a
// byte, to the list for position at; a node already there was reached from
// an earlier start, or the same. Reaching the end is a match [start, at).
void LongestMatch::add(int list, int k, int64_t start, int64_t at, bool at_end) {
    if (best_start_ >= 0 && start > best_start_) return;  // it cannot be leftmost
    const Node* nodes = analysis_.nodes;
    for (;;) {
        if (!marks_.mark(k)) return;
        const Node& node = nodes[k];
        switch (node.kind) {
        case node_accept:
            if (best_start_ < 0 || start < best_start_) {
                best_start_ = start;
                best_end_ = at;
            } else if (at > best_end_) {
                best_end_ = at;
            }
            return;
        case node_end_of_line:
            if (!at_end) {
                lists_[list][counts_[list]] = static_cast<uint16_t>(k);
                starts_[list][counts_[list]++] = start;
                return;
            }
            ++k;
            continue;
        case node_char:
            lists_[list][counts_[list]] = static_cast<uint16_t>(k);
            starts_[list][counts_[list]++] = start;
            if (!node.star) return;
            ++k;  // a starred item may also match nothing
            continue;
        }
    }
}

bool LongestMatch::find(const uint8_t* subject, int64_t length, int64_t from, MatchExtent& extent) {
    best_start_ = -1;
    best_end_ = -1;
    if (from < 0 || from > length || (anchored_ && from > 0)) return false;
    const Node* nodes = analysis_.nodes;
    int current = 0;
    counts_[current] = 0;
    marks_.next();
    for (int64_t i = from;; ++i) {
        if (best_start_ < 0 && (!anchored_ || i == 0)) {
            if (counts_[current] == 0 && i > from) {
                // Nothing is alive: a match can only begin at a byte that
                // the first nodes take, or at the end of the line. (Were
                // the end reached without a byte, from would have matched.)
                i += start_finder_.find(subject + i, length - i);
            }
            add(current, 0, i, i, i == length);
        }
        if (i == length || (best_start_ >= 0 && counts_[current] == 0)) break;
        const uint8_t c = subject[i];
        const int next = 1 - current;
        counts_[next] = 0;
        marks_.next();
        for (int j = 0; j < counts_[current]; ++j) {
            const int k = lists_[current][j];
            const Node& node = nodes[k];
            if (node.kind != node_char || !node.accepts.has(c)) continue;
            add(next, node.star ? k : k + 1, starts_[current][j], i + 1, i + 1 == length);
        }
        current = next;
    }
    if (best_start_ < 0) return false;
    extent.start = best_start_;
    extent.end = best_end_;
    return true;
}

}  // namespace leaf
