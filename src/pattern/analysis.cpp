#include "pattern/analysis.h"

#include <algorithm>
#include <cstring>

namespace leaf {
namespace {

// Where each group's start and end item stands (item indices), -1 for none.
struct GroupItems {
    int start[group_count];
    int end[group_count];

    GroupItems() {
        for (int n = 0; n < group_count; ++n) start[n] = end[n] = -1;
    }
};

bool is_backref(const Item& item) { return item.valid() && item.base == op_backref; }

// The items from the first on, through decode_item. True when they reach an
// end item; otherwise the last one read is faulty (or runs off the program).
bool read_items(const Program& program, Analysis& a) {
    int p = 0;
    for (;;) {
        const Item item = decode_item(program, p);
        a.items[a.item_count++] = item;
        if (!item.valid()) return false;
        if (item.base == op_end) return true;
        p += item.size;
    }
}

// Each group started at most once and ended at most once, after its start.
bool groups_in_order(const Analysis& a, GroupItems& groups) {
    for (int i = 0; i < a.item_count; ++i) {
        const Item& item = a.items[i];
        if (item.base != op_group_start && item.base != op_group_end) continue;
        const int n = item.operand;
        const bool start = item.base == op_group_start;
        int& slot = start ? groups.start[n] : groups.end[n];
        if (slot >= 0 || (!start && groups.start[n] < 0)) return false;
        slot = i;
    }
    return true;
}

// The bytes each one-character item consumes. Ignoring case, a byte is
// taken as itself and as its other case, before a class is negated: so
// '[^q]' refuses Q too, and the matcher never folds a byte of the line.
void set_accepts(Analysis& a) {
    auto add = [&a](ByteSet& set, uint8_t c) {
        set.add(c);
        if (a.ignore_case) set.add(other_case(c));
    };
    for (int i = 0; i < a.item_count; ++i) {
        const Item& item = a.items[i];
        if (!item.valid()) continue;
        ByteSet& accepts = a.accepts[i];
        switch (item.base) {
        case op_literal:
            add(accepts, item.operand);
            break;
        case op_any:
            accepts.add_every_byte();
            break;
        case op_class:
        case op_negated_class: {
            ByteSet members;
            for (int m = 0; m < item.member_count; ++m) add(members, item.members[m]);
            accepts = item.base == op_class ? members : members.complement();
            break;
        }
        default:
            break;
        }
    }
}

// The items that follow a starred item begin continuations of the
// backtracker: each gets an index of its own.
void number_continuations(Analysis& a) {
    for (int16_t& index : a.continuation_index) index = -1;
    for (int i = 0; i + 1 < a.item_count; ++i) {
        if (a.items[i].star) a.continuation_index[i + 1] = static_cast<int16_t>(a.continuation_count++);
    }
}

// A back-reference whose group cannot have ended when it is reached gives -1
// whenever a line gets that far.
bool reference_cannot_run(const Item& item, int i, const GroupItems& groups) {
    const int end = groups.end[item.operand];
    return end < 0 || end > i;
}

// The simulation's nodes, up to the end item or the first back-reference
// that cannot run, where the relaxed copy ends.
void build_nodes(Analysis& a, const GroupItems& groups) {
    for (int i = 0; i < a.item_count; ++i) {
        const Item& item = a.items[i];
        if (item.base == op_group_start || item.base == op_group_end) continue;
        Node& node = a.nodes[a.node_count++];
        node = Node{};
        switch (item.base) {
        case op_literal:
        case op_any:
        case op_class:
        case op_negated_class:
            node.kind = node_char;
            node.star = item.star;
            node.accepts = a.accepts[i];
            break;
        case op_end_of_line:
            node.kind = node_end_of_line;
            break;
        case op_backref:
            if (reference_cannot_run(item, i, groups)) return;  // an accept node: reached, it decides
            // Relaxed: the captured text is some text.
            node.kind = node_char;
            node.star = true;
            node.accepts.add_every_byte();
            break;
        default:  // op_end
            return;
        }
    }
}

// The runs of unstarred literals with only group items between them, over
// the items the simulation's nodes come from, and the longest of them (the
// first of equal runs).
void find_required_run(Analysis& a, const GroupItems& groups) {
    uint8_t run[program_size];
    int run_length = 0;
    int first = -1;
    int last = -1;
    for (int i = 0; i < a.item_count; ++i) {
        const Item& item = a.items[i];
        if (item.base == op_group_start || item.base == op_group_end) continue;
        if (item.base == op_literal && !item.star) {
            if (run_length == 0) first = i;
            last = i;
            run[run_length++] = a.ignore_case ? lower_case(item.operand) : item.operand;
            continue;
        }
        if (run_length > 0)
            a.runs.emplace_back(reinterpret_cast<const char*>(run), static_cast<size_t>(run_length));
        if (run_length > a.run_length) {
            a.run_length = run_length;
            a.run_first = first;
            a.run_last = last;
            std::memcpy(a.run, run, static_cast<size_t>(run_length));
        }
        run_length = 0;
        if (item.base == op_end || (item.base == op_backref && reference_cannot_run(item, i, groups)))
            return;
    }
}

bool consumes_one_byte(const Item& item) {
    if (!item.valid() || item.star) return false;
    return item.base == op_literal || item.base == op_any || item.base == op_class ||
           item.base == op_negated_class;
}

// The one-character items around the run at fixed distances: from the run
// outwards, across group items, up to the first item of another kind. Every
// way through the program that takes the run takes them too, and the run is
// taken before any back-reference that cannot run, so that a line giving -1
// has them as well.
void find_run_neighbours(Analysis& a) {
    if (a.run_length == 0) return;
    auto passed = [&a](int i) {
        const uint8_t base = a.items[i].base;
        return base == op_group_start || base == op_group_end;
    };
    int offset = 0;
    for (int i = a.run_first - 1; i >= 0; --i) {
        if (passed(i)) continue;
        if (!consumes_one_byte(a.items[i])) break;
        a.neighbours.push_back(RunNeighbour{--offset, a.accepts[i]});
    }
    std::reverse(a.neighbours.begin(), a.neighbours.end());
    offset = a.run_length;
    for (int i = a.run_last + 1; i < a.item_count; ++i) {
        if (passed(i)) continue;
        if (!consumes_one_byte(a.items[i])) break;
        a.neighbours.push_back(RunNeighbour{offset++, a.accepts[i]});
    }
}

// Unanchored, a program that begins with starred items matches a line
// exactly when the program without them does: they may match nothing where
// the rest's match begins. Leaving them out lets the simulation skip to where
// the rest can begin.
void choose_start(Analysis& a, bool anchored) {
    if (!anchored) {
        while (a.nodes[a.first_node].kind == node_char && a.nodes[a.first_node].star) ++a.first_node;
    }
    const Node& first = a.nodes[a.first_node];
    a.start_skippable = first.kind == node_char && !first.star;
    if (first.kind == node_char) a.start_bytes = first.accepts;
}

void build_word_masks(Analysis& a) {
    const int count = a.node_count - a.first_node;
    a.one_word = count <= 64;
    if (!a.one_word) return;
    for (int k = 0; k < count; ++k) {
        const Node& node = a.nodes[a.first_node + k];
        const uint64_t bit = uint64_t{1} << k;
        if (node.kind == node_end_of_line) a.end_of_line_mask |= bit;
        if (node.kind != node_char) continue;
        if (node.star) a.star_mask |= bit;
        for (int c = 0; c < 256; ++c) {
            if (node.accepts.has(static_cast<uint8_t>(c))) a.byte_masks[c] |= bit;
        }
    }
    a.accept_mask = uint64_t{1} << (count - 1);
    a.start_set = closure(1, a.star_mask);
}

// The continuations that depend on each record, from the last item back.
void record_dependencies(Analysis& a, const GroupItems& groups) {
    uint32_t referenced = 0;  // groups read by back-references at or after the item
    for (int i = a.item_count - 1; i >= 0; --i) {
        const Item& item = a.items[i];
        if (item.base == op_backref) {
            const int n = item.operand;
            if (groups.end[n] >= 0 && groups.end[n] < i) referenced |= uint32_t{1} << n;
        }
        uint32_t mask = 0;
        for (int n = 0; n < group_count; ++n) {
            if (!(referenced & (uint32_t{1} << n))) continue;
            if (groups.start[n] >= 0 && groups.start[n] < i) mask |= uint32_t{1} << n;
            if (groups.end[n] >= 0 && groups.end[n] < i) mask |= uint32_t{1} << (group_count + n);
        }
        const int index = a.continuation_index[i];
        if (index < 0) continue;
        for (int r = 0; r < record_count; ++r) {
            if (mask & (uint32_t{1} << r)) a.dependents[r].push_back(static_cast<int16_t>(index));
        }
    }
}

}  // namespace

Analysis::Analysis(const Program& program) { analyse(program, *this); }

void analyse(const Program& program, Analysis& a) {
    a.ignore_case = program.ignore_case;
    const bool ends = read_items(program, a);
    set_accepts(a);
    number_continuations(a);
    GroupItems groups;
    if (!ends || !groups_in_order(a, groups)) return;
    a.well_formed = true;
    for (int i = 0; i < a.item_count; ++i) a.has_backrefs = a.has_backrefs || is_backref(a.items[i]);
    build_nodes(a, groups);
    find_required_run(a, groups);
    find_run_neighbours(a);
    choose_start(a, program.anchored);
    build_word_masks(a);
    record_dependencies(a, groups);
}

}  // namespace leaf
