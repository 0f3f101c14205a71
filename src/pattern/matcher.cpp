#include "pattern/matcher.h"

#include <bit>
#include <cstring>

// Two engines and a filter give one verdict.
//
// The backtracker is the reference behaviour: start positions from left to
// right, the longest run first at every starred item, and -1 as soon as a
// back-reference finds its group without an end. It runs every program that
// holds back-references and every program that is not well formed.
//
// A program without back-references can only answer 0 or 1, and the
// backtracker tries every way through it, so its verdict is whether any match
// exists. For those the state-set simulation answers the same question in
// time proportional to the line's length times the program's length, where
// backtracking can take exponential time ('a*a*a*a*a*a*a*a*[bc]'). Up to 64
// items the set is one machine word.
//
// Before either runs, lines that lack a byte every match needs are passed
// over: the program has no alternation, so every unstarred literal is
// required. For programs with back-references the simulation also runs first,
// on a relaxed copy (a back-reference may match any text), and rejects the
// lines that cannot match at all; the backtracker then sees only the rest,
// and remembers the continuations that failed so that it does not try them
// again while the groups they read are unchanged. That keeps the usual shapes
// polynomial; a pattern whose back-references read many groups captured by
// starred items can still take long, as matching back-references is hard in
// general.
//
// What the engines need about the program is worked out once, when the
// matcher is built, from its own copy of the program.

namespace leaf {
namespace {

constexpr int16_t unset = -1;
constexpr int record_count = 2 * group_count;  // group starts 0-8, then group ends 9-17

// The memo covers subject positions 0-255: the end of a line of at most 255
// bytes. Longer subjects are backtracked without it.
constexpr int memo_columns = 256;

// ---- Program analysis -------------------------------------------------------

enum NodeKind : uint8_t { node_char, node_end_of_line, node_accept };

// One step of the simulation: a character item (with its accepted bytes), an
// end-of-line check or the end. Group items are left out: without
// back-references they do not change the verdict.
struct Node {
    NodeKind kind = node_accept;
    bool star = false;
    uint64_t accepts[4] = {};  // bit c: byte c is consumed; bit 0 is never set

    bool accepts_byte(uint8_t c) const { return (accepts[c >> 6] >> (c & 63)) & 1; }
    void add(uint8_t c) {
        if (c != 0) accepts[c >> 6] |= uint64_t{1} << (c & 63);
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
    int start_literal = -1;   // node 0 is an unstarred single literal: its byte
    bool start_skippable = false;  // node 0 consumes one byte, unstarred

    // Up to 64 nodes the live set is one word: bit k stands for node k.
    bool one_word = false;
    uint64_t byte_masks[256] = {};  // the nodes that consume each byte
    uint64_t star_mask = 0;         // starred nodes: may be passed without consuming
    uint64_t end_of_line_mask = 0;  // passed only at the end of the line
    uint64_t accept_mask = 0;       // the end, always the last node

    // The required literals: the longest run, and the other bytes.
    uint8_t run[program_size] = {};
    int run_length = 0;
    uint8_t others[256] = {};
    int other_count = 0;

    // For each item position, the group records (bit r, numbered as
    // record_count says) that an item at or after it reads and that were
    // written before it: the failed continuations at that item are reusable
    // only while those records are unchanged.
    uint32_t depends[program_size] = {};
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
    for (int c = 1; c < 256; ++c) {
        if (members.accepts_byte(static_cast<uint8_t>(c)) != negated) {
            node.add(static_cast<uint8_t>(c));
        }
    }
}

// Fills a, as yet untouched, from the program.
void analyse(const uint8_t* program, Analysis& a) {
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

    // Pass 2: the simulation's nodes and the required literals, up to the
    // first back-reference whose group cannot have ended when it is reached
    // (it gives -1 whenever a line gets that far) or the end item.
    uint8_t run[program_size];
    int run_length = 0;
    bool required[256] = {};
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
            if (a.node_count == 0) a.start_literal = program[q + 1];
            required[program[q + 1]] = true;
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
            for (int c = 1; c < 256; ++c) node.add(static_cast<uint8_t>(c));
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
            for (int c = 1; c < 256; ++c) node.add(static_cast<uint8_t>(c));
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

    bool in_run[256] = {};
    for (int i = 0; i < a.run_length; ++i) in_run[a.run[i]] = true;
    for (int c = 0; c < 256; ++c) {
        if (required[c] && !in_run[c]) a.others[a.other_count++] = static_cast<uint8_t>(c);
    }

    const Node& first = a.nodes[0];
    a.start_skippable = first.kind == node_char && !first.star;
    if (!a.start_skippable) a.start_literal = -1;

    a.one_word = a.node_count <= 64;
    if (a.one_word) {
        for (int k = 0; k < a.node_count; ++k) {
            const Node& node = a.nodes[k];
            uint64_t bit = uint64_t{1} << k;
            if (node.kind == node_end_of_line) a.end_of_line_mask |= bit;
            if (node.kind != node_char) continue;
            if (node.star) a.star_mask |= bit;
            for (int c = 1; c < 256; ++c) {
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
    }
}

// Whether the line holds every required literal.
bool has_required_literals(const Analysis& a, const uint8_t* subject, int length) {
    std::string_view line(reinterpret_cast<const char*>(subject), static_cast<size_t>(length));
    if (a.run_length > 0 &&
        line.find(std::string_view(reinterpret_cast<const char*>(a.run),
                                   static_cast<size_t>(a.run_length))) == std::string_view::npos) {
        return false;
    }
    for (int i = 0; i < a.other_count; ++i) {
        if (std::memchr(subject, a.others[i], static_cast<size_t>(length)) == nullptr) return false;
    }
    return true;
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
        analyse(program.code, analysis);
        if (analysis.well_formed && analysis.has_backrefs) {
            memo = std::make_unique<uint32_t[]>(size_t{program_size} * memo_columns);
        }
    }

    int match_line(const uint8_t* subject);

    // State-set simulation.
    void next_stamp();
    bool add_node(uint16_t* list, int& count, int k, int i, int length);
    bool simulate_one_word(const uint8_t* subject, int length) const;
    bool simulate(const uint8_t* subject, int length);

    // Backtracking.
    uint32_t tick();
    bool known_failure(int p, int q) const;
    void set_record(int16_t* records, int record, int n, int s);
    bool capture_of(int n, int& start, int& length) const;
    int match_backref(int n, int s) const;
    int class_contains(int class_at, uint8_t ch, int flag) const;
    bool class_fits(int p) const;
    bool accepts(uint8_t opcode, int p, uint8_t ch) const;
    int continue_at(int q, int p);
    int match_star(int s, int p);
    int match_backref_star(int s, int p, int n);
    int match_here(int s, int p);
    int backtrack(const uint8_t* subject, int length, bool memo_wanted);

    const Program program;
    Analysis analysis;

    // The simulation's lists of live nodes, for programs over 64 nodes.
    uint16_t lists[2][program_size + 1];
    uint32_t seen[program_size + 1] = {};
    uint32_t stamp = 0;

    // The backtracker's line and group records.
    const uint8_t* subject_text = nullptr;
    Captures captures;

    // memo[p * memo_columns + q] holds the clock value at which match_here
    // (q, p) gave 0; it is believed while no record that p depends on has been
    // written since. Only programs with back-references have one.
    std::unique_ptr<uint32_t[]> memo;
    bool memo_on = false;
    uint32_t record_written[record_count] = {};
    uint32_t clock_now = 0;
    uint32_t line_clock = 0;
};

// ---- State-set simulation ----------------------------------------------------

void Matcher::Engine::next_stamp() {
    if (++stamp == 0) {
        std::memset(seen, 0, sizeof seen);
        stamp = 1;
    }
}

// Adds node k at subject position i, with what it leads to without consuming
// a byte, to list; true when that reaches the end.
bool Matcher::Engine::add_node(uint16_t* list, int& count, int k, int i, int length) {
    const Node* nodes = analysis.nodes;
    for (;;) {
        if (seen[k] == stamp) return false;
        seen[k] = stamp;
        const Node& node = nodes[k];
        switch (node.kind) {
        case node_accept:
            return true;
        case node_end_of_line:
            if (i != length) return false;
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

// simulate for programs of up to 64 nodes.
bool Matcher::Engine::simulate_one_word(const uint8_t* subject, int length) const {
    const Analysis& a = analysis;
    const bool anchored = program.anchored;
    const uint64_t start = closure(1, a.star_mask);
    uint64_t d = start;
    if (d & a.accept_mask) return true;
    int i = 0;
    while (i < length) {
        if (!anchored && d == start) {
            // Only the thread started here is alive: skip to where it can
            // consume a byte.
            if (a.start_literal >= 0) {
                const void* found = std::memchr(subject + i, a.start_literal,
                                                static_cast<size_t>(length - i));
                if (found == nullptr) break;
                i = static_cast<int>(static_cast<const uint8_t*>(found) - subject);
            } else {
                while (i < length && !(a.byte_masks[subject[i]] & start)) ++i;
                if (i == length) break;
            }
        }
        uint64_t consumed = d & a.byte_masks[subject[i]];
        ++i;
        d = ((consumed & ~a.star_mask) << 1) | (consumed & a.star_mask);
        if (!anchored) d |= 1;
        d = closure(d, a.star_mask);
        if (d & a.accept_mask) return true;
        if (d == 0) return false;
    }
    return (closure(d, a.star_mask | a.end_of_line_mask) & a.accept_mask) != 0;
}

// Whether the simulation's program matches anywhere in the line (at its start
// when anchored).
bool Matcher::Engine::simulate(const uint8_t* subject, int length) {
    const Analysis& a = analysis;
    if (a.one_word) return simulate_one_word(subject, length);
    const bool anchored = program.anchored;
    uint16_t* current = lists[0];
    uint16_t* next = lists[1];
    int current_count = 0;
    next_stamp();
    if (add_node(current, current_count, 0, 0, length)) return true;
    int i = 0;
    while (i < length) {
        if (current_count == 0 && anchored) return false;
        if (!anchored && a.start_skippable && current_count == 1) {
            // Only the thread started here is alive: skip to where it can
            // consume its first byte.
            if (a.start_literal >= 0) {
                const void* found = std::memchr(subject + i, a.start_literal,
                                                static_cast<size_t>(length - i));
                if (found == nullptr) return false;
                i = static_cast<int>(static_cast<const uint8_t*>(found) - subject);
            } else {
                while (i < length && !a.nodes[0].accepts_byte(subject[i])) ++i;
                if (i == length) return false;
            }
        }
        uint8_t c = subject[i];
        ++i;
        next_stamp();
        int next_count = 0;
        for (int j = 0; j < current_count; ++j) {
            int k = current[j];
            const Node& node = a.nodes[k];
            if (!node.accepts_byte(c)) continue;
            if (add_node(next, next_count, node.star ? k : k + 1, i, length)) return true;
        }
        if (!anchored && add_node(next, next_count, 0, i, length)) return true;
        uint16_t* swap = current;
        current = next;
        next = swap;
        current_count = next_count;
    }
    return false;
}

// ---- Backtracking --------------------------------------------------------------

uint32_t Matcher::Engine::tick() {
    if (clock_now == UINT32_MAX) {
        std::memset(memo.get(), 0, sizeof memo[0] * program_size * memo_columns);
        std::memset(record_written, 0, sizeof record_written);
        clock_now = 0;
        line_clock = 0;
    }
    return ++clock_now;
}

bool Matcher::Engine::known_failure(int p, int q) const {
    uint32_t stamp_at = memo[p * memo_columns + q];
    if (stamp_at <= line_clock) return false;
    for (uint32_t mask = analysis.depends[p]; mask != 0; mask &= mask - 1) {
        if (record_written[std::countr_zero(mask)] > stamp_at) return false;
    }
    return true;
}

void Matcher::Engine::set_record(int16_t* records, int record, int n, int s) {
    records[n] = static_cast<int16_t>(s);
    if (memo_on) record_written[record] = tick();
}

// The group's capture, or false when it has none to compare with.
bool Matcher::Engine::capture_of(int n, int& start, int& length) const {
    if (captures.end[n] == unset || captures.start[n] == unset ||
        captures.start[n] > captures.end[n]) {
        return false;
    }
    start = captures.start[n];
    length = captures.end[n] - start;
    return true;
}

// 1 when the subject at s begins with the text group n captured, else 0; an
// empty capture matches the empty string. The group must have a capture.
int Matcher::Engine::match_backref(int n, int s) const {
    int start = captures.start[n];
    int length = captures.end[n] - start;
    // A captured byte is never the terminating zero, so the comparison stops
    // at the end of the line.
    for (int i = 0; i < length; ++i) {
        if (subject_text[s + i] != subject_text[start + i]) return 0;
    }
    return 1;
}

// class_at is the position of the class's length byte; flag 1 for a class, 0
// for a negated class.
int Matcher::Engine::class_contains(int class_at, uint8_t ch, int flag) const {
    if (ch == 0) return 0;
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
    if (ch == 0) return false;
    switch (opcode) {
    case op_literal_star: return ch == program.code[p + 1];
    case op_any_star: return true;
    case op_class_star: return class_contains(p + 1, ch, 1) != 0;
    default: return class_contains(p + 1, ch, 0) != 0;  // op_negated_class_star
    }
}

// match_here (q, p) for the item after a starred one, skipping what is known
// to fail.
int Matcher::Engine::continue_at(int q, int p) {
    if (memo_on && known_failure(p, q)) return 0;
    int result = match_here(q, p);
    if (result == 0 && memo_on) memo[p * memo_columns + q] = tick();
    return result;
}

// A starred single-character item at p: the longest run first, then shorter.
int Matcher::Engine::match_star(int s, int p) {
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
    int q = s;
    while (accepts(opcode, p, subject_text[q])) ++q;
    for (; q >= s; --q) {
        if (int result = continue_at(q, next)) return result;
    }
    return 0;
}

// A starred back-reference to group n at p: as many whole repetitions as
// there are, then fewer. An empty capture repeats zero times.
int Matcher::Engine::match_backref_star(int s, int p, int n) {
    int start = 0;
    int length = 0;
    if (!capture_of(n, start, length)) return -1;
    int next = p + 2;
    int q = s;
    if (length > 0) {
        while (match_backref(n, q)) q += length;
    }
    for (;;) {
        if (int result = continue_at(q, next)) return result;
        if (q == s) return 0;
        q -= length;
    }
}

// 1, 0 or -1 for a match of the program from item p starting exactly at
// subject position s.
int Matcher::Engine::match_here(int s, int p) {
    const uint8_t* code = program.code;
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
            if (subject_text[s] == 0 || subject_text[s] != code[p + 1]) return 0;
            ++s;
            p += 2;
            continue;
        case op_any:
            if (subject_text[s] == 0) return 0;
            ++s;
            ++p;
            continue;
        case op_class:
        case op_negated_class:
            if (!class_fits(p)) return -1;
            if (!class_contains(p + 1, subject_text[s], opcode == op_class)) return 0;
            ++s;
            p += 1 + code[p + 1];
            continue;
        case op_end_of_line:
            if (subject_text[s] != 0) return 0;
            ++p;
            continue;
        case op_end:
            return 1;
        case op_backref: {
            if (p + 1 >= program_size || code[p + 1] >= group_count) return -1;
            int n = code[p + 1];
            int start = 0;
            int length = 0;
            if (!capture_of(n, start, length)) return -1;
            if (!match_backref(n, s)) return 0;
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

int Matcher::Engine::backtrack(const uint8_t* subject, int length, bool memo_wanted) {
    subject_text = subject;
    memo_on = memo_wanted && memo != nullptr && length < memo_columns;
    if (memo_on) line_clock = tick();
    if (program.anchored) return match_here(0, 0);
    const uint8_t* code = program.code;
    if (code[0] == op_literal) {
        // Only where the first literal stands can a match start.
        uint8_t c = code[1];
        for (int s = 0; s <= length; ++s) {
            if (subject[s] != c) continue;
            if (int result = match_here(s, 0)) return result;
        }
        return 0;
    }
    for (int s = 0; s <= length; ++s) {
        if (int result = match_here(s, 0)) return result;
    }
    return 0;
}

int Matcher::Engine::match_line(const uint8_t* subject) {
    captures = Captures{};
    size_t length_bytes = std::strlen(reinterpret_cast<const char*>(subject));
    if (length_bytes > static_cast<size_t>(INT16_MAX)) return -1;
    int length = static_cast<int>(length_bytes);
    const Analysis& a = analysis;
    if (!a.well_formed) return backtrack(subject, length, false);
    if (!has_required_literals(a, subject, length)) return 0;
    if (!a.has_backrefs) return simulate(subject, length) ? 1 : 0;
    if (!simulate(subject, length)) return 0;
    return backtrack(subject, length, true);
}

// ---- The interface ---------------------------------------------------------------

Matcher::Matcher(const Program& program) : engine_(std::make_unique<Engine>(program)) {}

Matcher::~Matcher() = default;

int Matcher::match_line(const uint8_t* subject) { return engine_->match_line(subject); }

Captures Matcher::captures() const { return engine_->captures; }

std::string_view Matcher::longest_required_run() const {
    const Analysis& a = engine_->analysis;
    return std::string_view(reinterpret_cast<const char*>(a.run),
                            static_cast<size_t>(a.run_length));
}

}  // namespace leaf
