#include "pattern/simulation.h"

#include <cstring>

namespace leaf {

Simulation::Simulation(const Analysis& analysis, bool anchored)
    : analysis_(analysis), nodes_(analysis.nodes + analysis.first_node), anchored_(anchored) {}

void Simulation::begin() {
    accepted_ = false;
    dead_ = false;
    if (analysis_.one_word) {
        live_ = analysis_.start_set;
        accepted_ = (live_ & analysis_.accept_mask) != 0;
        return;
    }
    next_stamp();
    current_ = 0;
    live_count_ = 0;
    accepted_ = add_node(lists_[0], live_count_, 0, false);
}

void Simulation::feed(const uint8_t* bytes, int64_t n) {
    if (n <= 0 || accepted_ || dead_) return;
    if (analysis_.one_word) {
        feed_one_word(bytes, n);
    } else {
        feed_lists(bytes, n);
    }
}

void Simulation::next_stamp() {
    if (++stamp_ == 0) {
        std::memset(seen_, 0, sizeof seen_);
        stamp_ = 1;
    }
}

// Adds node k, with what it leads to without consuming a byte, to list; true
// when that reaches the end. An end-of-line node is passed only at_end;
// otherwise it stays in the list, to be passed if the line ends there.
bool Simulation::add_node(uint16_t* list, int& count, int k, bool at_end) {
    for (;;) {
        if (seen_[k] == stamp_) return false;
        seen_[k] = stamp_;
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
    const uint64_t start = a.start_set;
    uint64_t d = live_;
    int64_t i = 0;
    while (i < n) {
        if (!anchored_ && d == start) {
            // Only the thread started here is alive: skip to where it can
            // consume a byte.
            if (a.start_literal >= 0) {
                const void* found =
                    std::memchr(bytes + i, a.start_literal, static_cast<size_t>(n - i));
                if (found == nullptr) break;
                i = static_cast<const uint8_t*>(found) - bytes;
            } else {
                while (i < n && !(a.byte_masks[bytes[i]] & start)) ++i;
                if (i == n) break;
            }
        }
        uint64_t consumed = d & a.byte_masks[bytes[i]];
        ++i;
        d = ((consumed & ~a.star_mask) << 1) | (consumed & a.star_mask);
        if (!anchored_) d |= 1;
        d = closure(d, a.star_mask);
        if (d & a.accept_mask) {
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
            if (a.start_literal >= 0) {
                const void* found =
                    std::memchr(bytes + i, a.start_literal, static_cast<size_t>(n - i));
                if (found == nullptr) return;
                i = static_cast<const uint8_t*>(found) - bytes;
            } else {
                while (i < n && !nodes_[0].accepts.has(bytes[i])) ++i;
                if (i == n) return;
            }
        }
        const uint8_t c = bytes[i];
        ++i;
        next_stamp();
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

bool Simulation::accepts_at_end() {
    const Analysis& a = analysis_;
    if (accepted_) return true;
    if (dead_) return false;
    if (a.one_word) return (closure(live_, a.star_mask | a.end_of_line_mask) & a.accept_mask) != 0;
    next_stamp();
    uint16_t* scratch = lists_[1 - current_];
    int count = 0;
    for (int j = 0; j < live_count_; ++j) {
        if (add_node(scratch, count, lists_[current_][j], true)) return true;
    }
    return false;
}

}  // namespace leaf
