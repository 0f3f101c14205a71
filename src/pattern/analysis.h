// What the matcher's engines need about a program, worked out once when a
// matcher is built: the decoded items, whether the program is well formed,
// the simulation's nodes and byte masks, the required run and its
// neighbours, and what the backtracker's memo depends on.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pattern/byte_set.h"
#include "pattern/matcher.h"
#include "pattern/program.h"

namespace leaf {

constexpr int record_count = 2 * group_count;  // group starts 0-8, then group ends 9-17

enum NodeKind : uint8_t { node_char, node_end_of_line, node_accept };

// One step of the simulation: a character item (with its accepted bytes), an
// end-of-line check or the end. Group items are left out: without
// back-references they do not change the verdict.
struct Node {
    NodeKind kind = node_accept;
    bool star = false;
    ByteSet accepts;  // the bytes consumed
};

struct Analysis {
    explicit Analysis(const Program& program);

    // The items in program order from the first, up to and including the
    // end item or the first item that is not valid (then the last entry,
    // faulty). accepts[i] is what a one-character item i consumes: where
    // the program ignores case, a letter in both cases, and a negated class
    // refuses both cases of its letters.
    Item items[program_size + 1];
    ByteSet accepts[program_size + 1];
    int item_count = 0;
    bool ignore_case = false;

    // Every opcode known, every operand inside the program, group numbers
    // 0-8 with each group's start and end at most once and its end after its
    // start, and an end item. The compiler only makes such programs; the
    // shortcuts rely on it, and anything else goes to the plain backtracker.
    bool well_formed = false;
    bool has_backrefs = false;

    // The simulation's program: exact without back-references, relaxed with
    // (a back-reference to an ended group may match any text; one to a group
    // that cannot have ended is where the relaxed copy ends). All of it, for
    // the extents; the verdict's simulation begins at first_node, past the
    // leading starred nodes that an unanchored verdict does not need.
    Node nodes[program_size + 1];
    int node_count = 0;
    int first_node = 0;
    bool start_skippable = false;  // the verdict's first node consumes one byte, unstarred

    // The verdict's nodes (from first_node) in one word when there are at
    // most 64 of them: bit k stands for node first_node + k.
    bool one_word = false;
    uint64_t byte_masks[256] = {};  // the nodes that consume each byte
    uint64_t star_mask = 0;         // starred nodes: may be passed without consuming
    uint64_t end_of_line_mask = 0;  // passed only at the end of the line
    uint64_t accept_mask = 0;       // the end, always the last node
    uint64_t start_set = 0;         // the live set before the first byte
    // What the verdict's first node consumes, where it is a one-character
    // node: where a match can begin, unanchored.
    ByteSet start_bytes;

    // The required literals: the longest run, in lower case where the
    // program ignores case, the items it was taken from (first and last),
    // and the one-character items at fixed distances around it.
    uint8_t run[program_size] = {};
    int run_length = 0;
    int run_first = -1;
    int run_last = -1;
    std::vector<RunNeighbour> neighbours;
    // Every such run, the longest among them, in program order (lower case
    // where the program ignores case): a line missing any one gets 0.
    std::vector<std::string> runs;

    // The items that follow a starred item, where the backtracker's
    // continuations begin: their number, and each one's index (-1 elsewhere).
    int continuation_count = 0;
    int16_t continuation_index[program_size + 1] = {};

    // For each group record (numbered as record_count says), the
    // continuations (by index) that depend on it: an item at or after the
    // continuation's item reads the record, written before that item. A
    // failed continuation is reusable only while none of those records has
    // changed.
    std::vector<int16_t> dependents[record_count];
};

// Fills a, as yet untouched, from the program; the items point into it, so
// the program must outlive a.
void analyse(const Program& program, Analysis& a);

// The live set d with every node it reaches through nodes in pass.
inline uint64_t closure(uint64_t d, uint64_t pass) {
    for (;;) {
        uint64_t reached = d | ((d & pass) << 1);
        if (reached == d) return d;
        d = reached;
    }
}

}  // namespace leaf
