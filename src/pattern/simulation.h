// The state-set simulation of a program's nodes over a line given as a
// stream: it keeps nothing of the line, so a line of any length is searched
// in the same memory, in time proportional to its length times the number
// of nodes. Up to 64 nodes the set of live nodes is one machine word.
#pragma once

#include <cstdint>

#include "pattern/analysis.h"

namespace leaf {

// Whether a line holds a match of the verdict's nodes (the analysis's from
// first_node on).
class Simulation {
public:
    Simulation(const Analysis& analysis, bool anchored);

    void begin();
    void feed(const uint8_t* bytes, int64_t n);
    // A match has been found.
    bool accepted() const { return accepted_; }
    // No match is possible whatever follows (only when anchored: otherwise a
    // match may always begin later).
    bool dead() const { return dead_; }
    // Whether the end of the line, where the simulation stands, completes a
    // match.
    bool accepts_at_end();

private:
    void feed_one_word(const uint8_t* bytes, int64_t n);
    void feed_lists(const uint8_t* bytes, int64_t n);
    void next_stamp();
    bool add_node(uint16_t* list, int& count, int k, bool at_end);

    const Analysis& analysis_;
    const Node* nodes_;  // the verdict's nodes
    const bool anchored_;

    // The live set (one word), or the list of live nodes (longer programs);
    // whether the end was reached, or nothing can be.
    uint64_t live_ = 0;
    uint16_t lists_[2][program_size + 1];
    int current_ = 0;  // which of lists_ holds the live nodes
    int live_count_ = 0;
    uint32_t seen_[program_size + 1] = {};
    uint32_t stamp_ = 0;
    bool accepted_ = false;
    bool dead_ = false;
};

}  // namespace leaf
