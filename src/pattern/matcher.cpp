#include "pattern/matcher.h"

#include <bit>
#include <cstring>
#include <vector>

// Two engines and a filter give one verdict.
//
// The backtracker is the reference behaviour: start positions from left to
// right, the longest run first at every starred item, and -1 as soon as a
// back-reference finds its group without an end. It runs every program that
// holds back-references and every program that is not well formed, on a line
// kept whole.
//
// A program without back-references can only answer 0 or 1, and the
// backtracker tries every way through it, so its verdict is whether any match
// exists. For those the state-set simulation answers the same question in
// time proportional to the line's length times the program's length, where
// backtracking can take exponential time ('a*a*a*a*a*a*a*a*[bc]'). It takes
// the line as a stream and keeps nothing of it, so a line of any length is
// searched in the same memory. Up to 64 items the set is one machine word.
//
// For programs with back-references the simulation runs too, on a relaxed
// copy (a back-reference may match any text), and rejects the lines that
// cannot match at all; the backtracker then sees only the rest, and
// remembers the continuations that failed so that it does not try them again
// while the groups they read are unchanged. That keeps the usual shapes
// polynomial; but matching back-references is hard in general (groups of
// 'a*' read back make the ways through a line grow as a power of its length),
// so the backtracker also counts its steps and gives up on a line, with -1,
// once it has spent its budget.
//
// What the engines need about the program is worked out once, when the
// matcher is built, from its own copy of the program.

namespace leaf {
namespace {

constexpr int32_t unset = -1;
constexpr int record_count = 2 * group_count;  // group starts 0-8, then group ends 9-17

// The backtracker's memo: a table of failed continuations at the items that
// follow starred ones. While every (item, position) of the line has a slot of
// its own it is indexed by them; on a longer line by a hash of them, a newer
// entry replacing an older one in its slot.
constexpr int memo_slots = 1 << 16;

// Bytes of a run or of a back-reference's text that cost the budget one step:
// a step is an item tried at a place, far slower than a byte compared.
constexpr int32_t bytes_per_step = 16;

// ---- Program analysis -------------------------------------------------------

enum NodeKind : uint8_t { node_char, node_end_of_line, node_accept };

// One step of the simulation: a character item (with its accepted bytes), an
// end-of-line check or the end. Group items are left out: without
// back-references they do not change the verdict.
struct Node {
    NodeKind kind = node_accept;
    bool star = false;
    uint64_t accepts[4] = {};  // bit c: byte c is consumed

    bool accepts_byte(uint8_t c) const { return (accepts[c >> 6] >> (c & 63)) & 1; }
    void add(uint8_t c) { accepts[c >> 6] |= uint64_t{1} << (c & 63); }
    int byte_count() const {
        int n = 0;
        for (uint64_t word : accepts) n += std::popcount(word);
        return n;
    }
};

struct Analysis {
    // Every opcode known, every operand inside the program, group numbers
    // 0-8 with each group's start and end at most once and its end after its
    // start, and an end item. The compiler only makes such programs; the
    // shortcuts rely on it, and anything else goes to the plain backtracker.
    bool well_formed = false;
    bool has_backrefs = false;

    // The simulation's program: exact without back-references, relaxed with.
    Node nodes[program_size + 1];
    int node_count = 0;
    int start_literal = -1;        // node 0 consumes this one byte, unstarred
    bool start_skippable = false;  // node 0 consumes one byte, unstarred

    // Up to 64 nodes the live set is one word: bit k stands for node k.
    bool one_word = false;
    uint64_t byte_masks[256] = {};  // the nodes that consume each byte
    uint64_t star_mask = 0;         // starred nodes: may be passed without consuming
    uint64_t end_of_line_mask = 0;  // passed only at the end of the line
    uint64_t accept_mask = 0;       // the end, always the last node
    uint64_t start_set = 0;         // the live set before the first byte

    // The required literals: the longest run.
    uint8_t run[program_size] = {};
    int run_length = 0;

    // The items that follow a starred item, where the backtracker's
    // continuations begin: their number, and each one's index (-1 elsewhere).
    int continuation_count = 0;
    int16_t continuation_index[program_size] = {};

    // For each item position, the group records (bit r, numbered as
    // record_count says) that an item at or after it reads and that were
    // written before it: the failed continuations at that item are reusable
    // only while those records are unchanged.
    uint32_t depends[program_size] = {};
    // For each record, the continuations (by index) that depend on it.
    std::vector<int16_t> dependents[record_count];
};

// The size of the item at p, or 0 when it is not a valid item within the
// program. The end item counts as one byte: its operand is never read.
int item_size(const uint8_t* program, int p) {
    switch (program[p]) {
    case op_any:
    case op_any_star:
    case op_end_of_line:
    case op_end:
        return 1;
    case op_class:
    case op_class_star:
    case op_negated_class:
    case op_negated_class_star: {
        if (p + 1 >= program_size) return 0;
        int length = program[p + 1];
        if (length == 0 || p + 1 + length > program_size) return 0;
        return 1 + length;
    }
    case op_group_start:
    case op_group_end:
    case op_backref:
    case op_backref_star:
        if (p + 1 >= program_size || program[p + 1] >= group_count) return 0;
        return 2;
    case op_literal:
    case op_literal_star:
        return p + 1 < program_size ? 2 : 0;
    default:
        return 0;
    }
}

void set_class_node(Node& node, const uint8_t* program, int p, bool negated) {
    int length = program[p + 1];
    Node members;
    for (int i = 2; i <= length; ++i) members.add(program[p + i]);
    for (int c = 0; c < 256; ++c) {
        if (members.accepts_byte(static_cast<uint8_t>(c)) != negated) {
            node.add(static_cast<uint8_t>(c));
        }
    }
}

void accept_every_byte(Node& node) {
    for (uint64_t& word : node.accepts) word = ~uint64_t{0};
}

// Unanchored, a program that begins with starred items matches a line
// exactly when the program without them does: they may match nothing where
// the rest's match begins. Dropping them lets the simulation skip to where
// the rest can begin.
void drop_leading_stars(Analysis& a) {
    int dropped = 0;
    while (dropped < a.node_count && a.nodes[dropped].kind == node_char && a.nodes[dropped].star)
        ++dropped;
    if (dropped == 0) return;
    for (int k = dropped; k < a.node_count; ++k) a.nodes[k - dropped] = a.nodes[k];
    a.node_count -= dropped;
}

// Fills a, as yet untouched, from the program.
void analyse(const uint8_t* program, bool anchored, Analysis& a) {
    // Pass 1: the item positions and whether the program is well formed.
    int items[program_size];
    int item_count = 0;
    int start_item[group_count];
    int end_item[group_count];
    for (int n = 0; n < group_count; ++n) start_item[n] = end_item[n] = -1;
    int p = 0;
    bool ok = true;
    for (;;) {
        if (p >= program_size) {
            ok = false;
            break;
        }
        int size = item_size(program, p);
        if (size == 0) {
            ok = false;
            break;
        }
        uint8_t opcode = program[p];
        items[item_count++] = p;
        if (opcode == op_group_start || opcode == op_group_end) {
            int n = program[p + 1];
            int* slot = opcode == op_group_start ? &start_item[n] : &end_item[n];
            if (*slot >= 0 || (opcode == op_group_end && start_item[n] < 0)) ok = false;
            *slot = p;
        }
        if (opcode == op_end) break;
        p += size;
    }
    if (!ok) return;
    a.well_formed = true;
    for (int16_t& index : a.continuation_index) index = -1;
    for (int i = 0; i + 1 < item_count; ++i) {
        const uint8_t opcode = program[items[i]];
        // The starred items are the odd opcodes but the group start and the end.
        if ((opcode & 1) == 0 || opcode == op_group_start || opcode == op_end) continue;
        a.continuation_index[items[i + 1]] = static_cast<int16_t>(a.continuation_count++);
    }

    // Pass 2: the simulation's nodes and the required literals, up to the
    // first back-reference whose group cannot have ended when it is reached
    // (it gives -1 whenever a line gets that far) or the end item.
    uint8_t run[program_size];
    int run_length = 0;
    for (int i = 0; i < item_count; ++i) {
        int q = items[i];
        uint8_t opcode = program[q];
        Node& node = a.nodes[a.node_count];
        node = Node{};
        bool keeps_run = false;
        switch (opcode) {
        case op_group_start:
        case op_group_end:
            continue;  // consume nothing: a run goes on across them
        case op_literal:
            node.kind = node_char;
            node.add(program[q + 1]);
            run[run_length++] = program[q + 1];
            keeps_run = true;
            break;
        case op_literal_star:
            node.kind = node_char;
            node.star = true;
            node.add(program[q + 1]);
            break;
        case op_any:
        case op_any_star:
            node.kind = node_char;
            node.star = opcode == op_any_star;
            accept_every_byte(node);
            break;
        case op_class:
        case op_class_star:
        case op_negated_class:
        case op_negated_class_star:
            node.kind = node_char;
            node.star = (opcode & 1) != 0;
            set_class_node(node, program, q, opcode >= op_negated_class);
            break;
        case op_end_of_line:
            node.kind = node_end_of_line;
            break;
        case op_backref:
        case op_backref_star: {
            int n = program[q + 1];
            if (end_item[n] < 0 || end_item[n] > q) {
                node.kind = node_accept;  // reached, it decides; the relaxed copy ends here
                break;
            }
            // Relaxed: the captured text is some text.
            node.kind = node_char;
            node.star = true;
            accept_every_byte(node);
            break;
        }
        default:  // op_end
            node.kind = node_accept;
            break;
        }
        if (!keeps_run) {
            if (run_length > a.run_length) {
                a.run_length = run_length;
                std::memcpy(a.run, run, static_cast<size_t>(run_length));
            }
            run_length = 0;
        }
        ++a.node_count;
        if (node.kind == node_accept) break;
    }
    // The backtracker still meets back-references after a relaxed copy's end.
    for (int i = 0; i < item_count; ++i) {
        uint8_t opcode = program[items[i]];
        if (opcode == op_backref || opcode == op_backref_star) a.has_backrefs = true;
    }

    if (!anchored) drop_leading_stars(a);
    const Node& first = a.nodes[0];
    a.start_skippable = first.kind == node_char && !first.star;
    if (a.start_skippable && first.byte_count() == 1) {
        for (int c = 0; c < 256; ++c) {
            if (first.accepts_byte(static_cast<uint8_t>(c))) a.start_literal = c;
        }
    }

    a.one_word = a.node_count <= 64;
    if (a.one_word) {
        for (int k = 0; k < a.node_count; ++k) {
            const Node& node = a.nodes[k];
            uint64_t bit = uint64_t{1} << k;
            if (node.kind == node_end_of_line) a.end_of_line_mask |= bit;
            if (node.kind != node_char) continue;
            if (node.star) a.star_mask |= bit;
            for (int c = 0; c < 256; ++c) {
                if (node.accepts_byte(static_cast<uint8_t>(c))) a.byte_masks[c] |= bit;
            }
        }
        a.accept_mask = uint64_t{1} << (a.node_count - 1);
    }

    // The records each item position depends on, from the last item back.
    uint32_t referenced = 0;  // groups read by back-references at or after the item
    for (int i = item_count - 1; i >= 0; --i) {
        int q = items[i];
        uint8_t opcode = program[q];
        if (opcode == op_backref || opcode == op_backref_star) {
            int n = program[q + 1];
            if (end_item[n] >= 0 && end_item[n] < q) referenced |= uint32_t{1} << n;
        }
        uint32_t mask = 0;
        for (int n = 0; n < group_count; ++n) {
            if (!(referenced & (uint32_t{1} << n))) continue;
            if (start_item[n] >= 0 && start_item[n] < q) mask |= uint32_t{1} << n;
            if (end_item[n] >= 0 && end_item[n] < q) mask |= uint32_t{1} << (group_count + n);
        }
        a.depends[q] = mask;
        const int index = a.continuation_index[q];
        if (index < 0) continue;
        for (int r = 0; r < record_count; ++r) {
            if (mask & (uint32_t{1} << r)) a.dependents[r].push_back(static_cast<int16_t>(index));
        }
    }
}

// The live set d with every node it reaches through nodes in pass.
uint64_t closure(uint64_t d, uint64_t pass) {
    for (;;) {
        uint64_t reached = d | ((d & pass) << 1);
        if (reached == d) return d;
        d = reached;
    }
}

}  // namespace

// The program, what was worked out about it, and the engines' working space.
struct Matcher::Engine {
    explicit Engine(const Program& compiled) : program(compiled) {
        analyse(program.code, program.anchored, analysis);
        simulated = analysis.well_formed;
        backtracked = !analysis.well_formed || analysis.has_backrefs;
        if (analysis.one_word) {
            analysis.start_set = closure(1, analysis.star_mask);
        }
        if (analysis.well_formed && analysis.has_backrefs) {
            memo = std::make_unique<MemoSlot[]>(memo_slots);
        }
    }

    void begin_line();
    void feed(const uint8_t* bytes, int64_t n);
    bool decided() const;
    int finish();

    // State-set simulation over the line as a stream.
    void begin_simulation();
    void simulate_one_word(const uint8_t* bytes, int64_t n);
    void simulate_lists(const uint8_t* bytes, int64_t n);
    bool simulation_accepts_at_end();
    void next_stamp();
    bool add_node(uint16_t* list, int& count, int k, bool at_end);

    // Backtracking over a line kept whole.
    uint32_t tick();
    bool spend(int64_t steps);
    size_t memo_slot(int p, int32_t q) const;
    bool known_failure(int p, int32_t q) const;
    void remember_failure(int p, int32_t q);
    void set_record(int32_t* records, int record, int n, int32_t s);
    bool capture_of(int n, int32_t& start, int32_t& length) const;
    int match_backref(int n, int32_t s);
    int class_contains(int class_at, uint8_t ch, int flag) const;
    bool class_fits(int p) const;
    bool accepts(uint8_t opcode, int p, uint8_t ch) const;
    int continue_at(int32_t q, int p);
    int match_star(int32_t s, int p);
    int match_backref_star(int32_t s, int p, int n);
    int match_here(int32_t s, int p);
    int backtrack(const uint8_t* subject, int32_t length);

    const Program program;
    Analysis analysis;
    bool simulated = false;    // the simulation runs (well-formed programs)
    bool backtracked = false;  // the backtracker gives the verdict

    // The line in hand.
    int64_t line_length = 0;
    std::vector<uint8_t> kept;  // the line, for the backtracker
    bool too_long = false;      // it outgrew kept_line_limit
    bool gave_up = false;

    // The simulation's state: the live set (one word), or the list of live
    // nodes (longer programs); whether the end was reached, or nothing can be.
    uint64_t live = 0;
    uint16_t lists[2][program_size + 1];
    int current = 0;  // which of lists holds the live nodes
    int live_count = 0;
    uint32_t seen[program_size + 1] = {};
    uint32_t stamp = 0;
    bool accepted = false;
    bool dead = false;

    // The backtracker's line, group records and step count.
    const uint8_t* subject_text = nullptr;
    int32_t subject_length = 0;
    Captures captures;
    int64_t steps_left = 0;

    // The last run each starred single-character item was measured over on
    // this line: every byte from run_from[p] up to run_to[p] is accepted and
    // the byte at run_to[p] (or the line's end) is not, so a run starting
    // anywhere between ends there too. run_to[p] is -1 before the first.
    int32_t run_from[program_size] = {};
    int32_t run_to[program_size] = {};

    // memo[memo_slot(p, q)] holds the clock value at which match_here (q, p)
    // gave 0; it is believed while no record that p depends on has been
    // written since. Only well-formed programs with back-references have one.
    struct MemoSlot {
        int32_t q = -1;
        int32_t p = -1;
        uint32_t stamp = 0;
    };
    std::unique_ptr<MemoSlot[]> memo;
    bool memo_exact = false;  // this line's (item, position) pairs each have a slot
    // For each continuation (by index), the clock value at which a record it
    // depends on was last written.
    uint32_t version[program_size] = {};
    uint32_t clock_now = 0;
    uint32_t line_clock = 0;
};

// ---- The line as a stream ----------------------------------------------------

void Matcher::Engine::begin_line() {
    line_length = 0;
    kept.clear();
    too_long = false;
    gave_up = false;
    captures = Captures{};
    if (simulated) begin_simulation();
}

void Matcher::Engine::feed(const uint8_t* bytes, int64_t n) {
    if (n <= 0) return;
    line_length += n;
    if (simulated && !accepted && !dead) {
        if (analysis.one_word) {
            simulate_one_word(bytes, n);
        } else {
            simulate_lists(bytes, n);
        }
    }
    if (!backtracked || decided()) return;
    if (too_long || line_length > kept_line_limit) {
        too_long = true;
        kept.clear();
        return;
    }
    kept.insert(kept.end(), bytes, bytes + n);
}

bool Matcher::Engine::decided() const {
    if (!simulated) return false;
    if (dead) return true;
    return accepted && !backtracked;
}

int Matcher::Engine::finish() {
    if (simulated) {
        const bool possible = accepted || (!dead && simulation_accepts_at_end());
        if (!backtracked) return possible ? 1 : 0;
        if (!possible) return 0;
    }
    if (too_long) {
        gave_up = true;
        return -1;
    }
    return backtrack(kept.data(), static_cast<int32_t>(kept.size()));
}

// ---- State-set simulation ----------------------------------------------------

void Matcher::Engine::begin_simulation() {
    accepted = false;
    dead = false;
    if (analysis.one_word) {
        live = analysis.start_set;
        accepted = (live & analysis.accept_mask) != 0;
        return;
    }
    next_stamp();
    current = 0;
    live_count = 0;
    accepted = add_node(lists[0], live_count, 0, false);
}

void Matcher::Engine::next_stamp() {
    if (++stamp == 0) {
        std::memset(seen, 0, sizeof seen);
        stamp = 1;
    }
}

// Adds node k, with what it leads to without consuming a byte, to list; true
// when that reaches the end. An end-of-line node is passed only at_end;
// otherwise it stays in the list, to be passed if the line ends there.
bool Matcher::Engine::add_node(uint16_t* list, int& count, int k, bool at_end) {
    const Node* nodes = analysis.nodes;
    for (;;) {
        if (seen[k] == stamp) return false;
        seen[k] = stamp;
        const Node& node = nodes[k];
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

void Matcher::Engine::simulate_one_word(const uint8_t* bytes, int64_t n) {
    const Analysis& a = analysis;
    const bool anchored = program.anchored;
    const uint64_t start = a.start_set;
    uint64_t d = live;
    int64_t i = 0;
    while (i < n) {
        if (!anchored && d == start) {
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
        if (!anchored) d |= 1;
        d = closure(d, a.star_mask);
        if (d & a.accept_mask) {
            accepted = true;
            break;
        }
        if (d == 0) {
            dead = true;
            break;
        }
    }
    live = d;
}

void Matcher::Engine::simulate_lists(const uint8_t* bytes, int64_t n) {
    const Analysis& a = analysis;
    const bool anchored = program.anchored;
    int64_t i = 0;
    while (i < n) {
        if (!anchored && a.start_skippable && live_count == 1 && lists[current][0] == 0) {
            // Only the thread started here is alive: skip to where it can
            // consume its first byte.
            if (a.start_literal >= 0) {
                const void* found =
                    std::memchr(bytes + i, a.start_literal, static_cast<size_t>(n - i));
                if (found == nullptr) return;
                i = static_cast<const uint8_t*>(found) - bytes;
            } else {
                while (i < n && !a.nodes[0].accepts_byte(bytes[i])) ++i;
                if (i == n) return;
            }
        }
        const uint8_t c = bytes[i];
        ++i;
        next_stamp();
        const uint16_t* from = lists[current];
        uint16_t* to = lists[1 - current];
        int next_count = 0;
        for (int j = 0; j < live_count; ++j) {
            const int k = from[j];
            const Node& node = a.nodes[k];
            if (node.kind != node_char || !node.accepts_byte(c)) continue;
            if (add_node(to, next_count, node.star ? k : k + 1, false)) {
                accepted = true;
                return;
            }
        }
        if (!anchored && add_node(to, next_count, 0, false)) {
            accepted = true;
            return;
        }
        current = 1 - current;
        live_count = next_count;
        if (live_count == 0) {
            dead = true;  // only when anchored: otherwise node 0 is always live
            return;
        }
    }
}

// Whether the end of the line, where the simulation stands, completes a match.
bool Matcher::Engine::simulation_accepts_at_end() {
    const Analysis& a = analysis;
    if (a.one_word) return (closure(live, a.star_mask | a.end_of_line_mask) & a.accept_mask) != 0;
    next_stamp();
    uint16_t* scratch = lists[1 - current];
    int count = 0;
    for (int j = 0; j < live_count; ++j) {
        if (add_node(scratch, count, lists[current][j], true)) return true;
    }
    return false;
}

// ---- Backtracking --------------------------------------------------------------

uint32_t Matcher::Engine::tick() {
    if (clock_now == UINT32_MAX) {
        for (int i = 0; i < memo_slots; ++i) memo[i] = MemoSlot{};
        std::memset(version, 0, sizeof version);
        clock_now = 0;
        line_clock = 0;
    }
    return ++clock_now;
}

// Takes steps from the budget; false once it is spent.
bool Matcher::Engine::spend(int64_t steps) {
    steps_left -= steps;
    if (steps_left >= 0) return true;
    gave_up = true;
    return false;
}

size_t Matcher::Engine::memo_slot(int p, int32_t q) const {
    const int index = analysis.continuation_index[p];
    if (memo_exact && index >= 0)
        return static_cast<size_t>(index) * static_cast<size_t>(subject_length + 1) +
               static_cast<size_t>(q);
    const uint64_t key = (static_cast<uint64_t>(static_cast<uint32_t>(q)) << 10) ^
                         static_cast<uint64_t>(p);
    return static_cast<size_t>((key * 0x9e3779b97f4a7c15u) >> 48) & (memo_slots - 1);
}

bool Matcher::Engine::known_failure(int p, int32_t q) const {
    const MemoSlot& slot = memo[memo_slot(p, q)];
    if (slot.p != p || slot.q != q || slot.stamp <= line_clock) return false;
    return version[analysis.continuation_index[p]] < slot.stamp;
}

void Matcher::Engine::remember_failure(int p, int32_t q) {
    const uint32_t now = tick();
    memo[memo_slot(p, q)] = MemoSlot{q, p, now};
}

void Matcher::Engine::set_record(int32_t* records, int record, int n, int32_t s) {
    records[n] = s;
    if (!memo) return;
    const uint32_t now = tick();
    for (int16_t index : analysis.dependents[record]) version[index] = now;
}

// The group's capture, or false when it has none to compare with.
bool Matcher::Engine::capture_of(int n, int32_t& start, int32_t& length) const {
    if (captures.end[n] == unset || captures.start[n] == unset ||
        captures.start[n] > captures.end[n]) {
        return false;
    }
    start = captures.start[n];
    length = captures.end[n] - start;
    return true;
}

// 1 when the line at s begins with the text group n captured, else 0 (also
// when the line ends first); an empty capture matches the empty string. -1
// when the budget runs out. The group must have a capture.
int Matcher::Engine::match_backref(int n, int32_t s) {
    const int32_t start = captures.start[n];
    const int32_t length = captures.end[n] - start;
    if (length > subject_length - s) return 0;
    // An empty line is kept as no bytes at all: nothing to compare then.
    if (length == 0) return 1;
    if (!spend(length / bytes_per_step)) return -1;
    return std::memcmp(subject_text + s, subject_text + start, static_cast<size_t>(length)) == 0
               ? 1
               : 0;
}

// class_at is the position of the class's length byte; flag 1 for a class, 0
// for a negated class.
int Matcher::Engine::class_contains(int class_at, uint8_t ch, int flag) const {
    const uint8_t* code = program.code;
    int length = code[class_at];
    for (int i = 1; i < length; ++i) {
        if (code[class_at + i] == ch) return flag;
    }
    return !flag;
}

// A class item at p whose members lie inside the program.
bool Matcher::Engine::class_fits(int p) const {
    return p + 1 < program_size && p + 1 + program.code[p + 1] <= program_size;
}

bool Matcher::Engine::accepts(uint8_t opcode, int p, uint8_t ch) const {
    switch (opcode) {
    case op_literal_star: return ch == program.code[p + 1];
    case op_any_star: return true;
    case op_class_star: return class_contains(p + 1, ch, 1) != 0;
    default: return class_contains(p + 1, ch, 0) != 0;  // op_negated_class_star
    }
}

// match_here (q, p) for the item after a starred one, skipping what is known
// to fail.
int Matcher::Engine::continue_at(int32_t q, int p) {
    const bool memoised = memo && analysis.continuation_index[p] >= 0;
    if (memoised && known_failure(p, q)) return 0;
    int result = match_here(q, p);
    if (result == 0 && memoised) remember_failure(p, q);
    return result;
}

// A starred single-character item at p: the longest run first, then shorter.
int Matcher::Engine::match_star(int32_t s, int p) {
    const uint8_t* code = program.code;
    uint8_t opcode = code[p];
    int next;
    if (opcode == op_any_star) {
        next = p + 1;
    } else if (opcode == op_literal_star) {
        if (p + 1 >= program_size) return -1;
        next = p + 2;
    } else {
        if (!class_fits(p)) return -1;
        next = p + 1 + code[p + 1];
    }
    int32_t q = s;
    if (run_to[p] >= 0 && run_from[p] <= s && s <= run_to[p]) {
        q = run_to[p];
    } else {
        while (q < subject_length && accepts(opcode, p, subject_text[q])) ++q;
        if (!spend((q - s) / bytes_per_step)) return -1;
        run_from[p] = s;
        run_to[p] = q;
    }
    for (; q >= s; --q) {
        if (int result = continue_at(q, next)) return result;
    }
    return 0;
}

// A starred back-reference to group n at p: as many whole repetitions as
// there are, then fewer. An empty capture repeats zero times.
int Matcher::Engine::match_backref_star(int32_t s, int p, int n) {
    int32_t start = 0;
    int32_t length = 0;
    if (!capture_of(n, start, length)) return -1;
    int next = p + 2;
    int32_t q = s;
    if (length > 0) {
        for (;;) {
            const int repeated = match_backref(n, q);
            if (repeated < 0) return -1;
            if (repeated == 0) break;
            q += length;
        }
    }
    for (;;) {
        if (int result = continue_at(q, next)) return result;
        if (q == s) return 0;
        q -= length;
    }
}

// 1, 0 or -1 for a match of the program from item p starting exactly at
// position s of the line.
int Matcher::Engine::match_here(int32_t s, int p) {
    const uint8_t* code = program.code;
    if (!spend(1)) return -1;
    for (;;) {
        if (p >= program_size) return -1;
        uint8_t opcode = code[p];
        switch (opcode) {
        case op_group_start:
        case op_group_end: {
            if (p + 1 >= program_size || code[p + 1] >= group_count) return -1;
            int n = code[p + 1];
            if (opcode == op_group_start) {
                set_record(captures.start, n, n, s);
            } else {
                set_record(captures.end, group_count + n, n, s);
            }
            p += 2;
            continue;
        }
        case op_literal:
            if (p + 1 >= program_size) return -1;
            if (s >= subject_length || subject_text[s] != code[p + 1]) return 0;
            ++s;
            p += 2;
            continue;
        case op_any:
            if (s >= subject_length) return 0;
            ++s;
            ++p;
            continue;
        case op_class:
        case op_negated_class:
            if (!class_fits(p)) return -1;
            if (s >= subject_length ||
                !class_contains(p + 1, subject_text[s], opcode == op_class)) {
                return 0;
            }
            ++s;
            p += 1 + code[p + 1];
            continue;
        case op_end_of_line:
            if (s != subject_length) return 0;
            ++p;
            continue;
        case op_end:
            return 1;
        case op_backref: {
            if (p + 1 >= program_size || code[p + 1] >= group_count) return -1;
            int n = code[p + 1];
            int32_t start = 0;
            int32_t length = 0;
            if (!capture_of(n, start, length)) return -1;
            const int same = match_backref(n, s);
            if (same <= 0) return same;
            s += length;
            p += 2;
            continue;
        }
        case op_literal_star:
        case op_any_star:
        case op_class_star:
        case op_negated_class_star:
            return match_star(s, p);
        case op_backref_star:
            if (p + 1 >= program_size || code[p + 1] >= group_count) return -1;
            return match_backref_star(s, p, code[p + 1]);
        default:
            return -1;
        }
    }
}

int Matcher::Engine::backtrack(const uint8_t* subject, int32_t length) {
    subject_text = subject;
    subject_length = length;
    steps_left = step_budget;
    captures = Captures{};
    for (int32_t& to : run_to) to = -1;
    if (memo) {
        line_clock = tick();
        memo_exact = int64_t{analysis.continuation_count} * (int64_t{length} + 1) <= memo_slots;
    }
    if (program.anchored) return match_here(0, 0);
    const uint8_t* code = program.code;
    if (code[0] == op_literal) {
        // Only where the first literal stands can a match start.
        const uint8_t c = code[1];
        for (int32_t s = 0; s < length; ++s) {
            if (subject[s] != c) continue;
            if (int result = match_here(s, 0)) return result;
        }
        return 0;
    }
    for (int32_t s = 0; s <= length; ++s) {
        if (int result = match_here(s, 0)) return result;
    }
    return 0;
}

// ---- The interface ---------------------------------------------------------------

Matcher::Matcher(const Program& program) : engine_(std::make_unique<Engine>(program)) {}

Matcher::~Matcher() = default;

void Matcher::begin_line() { engine_->begin_line(); }

void Matcher::feed(const uint8_t* bytes, int64_t n) { engine_->feed(bytes, n); }

bool Matcher::decided() const { return engine_->decided(); }

int Matcher::finish() { return engine_->finish(); }

int Matcher::match_line(const uint8_t* subject) {
    begin_line();
    feed(subject, static_cast<int64_t>(std::strlen(reinterpret_cast<const char*>(subject))));
    return finish();
}

bool Matcher::gave_up() const { return engine_->gave_up; }

Captures Matcher::captures() const { return engine_->captures; }

std::string_view Matcher::longest_required_run() const {
    const Analysis& a = engine_->analysis;
    return std::string_view(reinterpret_cast<const char*>(a.run),
                            static_cast<size_t>(a.run_length));
}

}  // namespace leaf
