#include "pattern/backtracker.h"

#include <cstring>

namespace leaf {
namespace {

constexpr int32_t unset = -1;

// The memo: a table of failed continuations at the items that follow starred
// ones. While every (item, position) of the line has a slot of its own it is
// indexed by them; on a longer line by a hash of them, a newer entry
// replacing an older one in its slot.
constexpr int memo_slots = 1 << 16;

// Bytes of a run or of a back-reference's text that cost the budget one step:
// a step is an item tried at a place, far slower than a byte compared.
constexpr int32_t bytes_per_step = 16;

}  // namespace

Backtracker::Backtracker(const Analysis& analysis, bool anchored)
    : analysis_(analysis), anchored_(anchored) {
    if (analysis.well_formed && analysis.has_backrefs) memo_ = std::make_unique<MemoSlot[]>(memo_slots);
}

uint32_t Backtracker::tick() {
    if (clock_now_ == UINT32_MAX) {
        for (int i = 0; i < memo_slots; ++i) memo_[i] = MemoSlot{};
        std::memset(version_, 0, sizeof version_);
        clock_now_ = 0;
        line_clock_ = 0;
    }
    return ++clock_now_;
}

// Takes steps from the budget; false once it is spent.
bool Backtracker::spend(int64_t steps) {
    steps_left_ -= steps;
    if (steps_left_ >= 0) return true;
    gave_up_ = true;
    return false;
}

size_t Backtracker::memo_slot(int p, int32_t q) const {
    const int index = analysis_.continuation_index[p];
    if (memo_exact_ && index >= 0)
        return static_cast<size_t>(index) * static_cast<size_t>(length_ + 1) + static_cast<size_t>(q);
    const uint64_t key = (static_cast<uint64_t>(static_cast<uint32_t>(q)) << 10) ^
                         static_cast<uint64_t>(p);
    return static_cast<size_t>((key * 0x9e3779b97f4a7c15u) >> 48) & (memo_slots - 1);
}

bool Backtracker::known_failure(int p, int32_t q) const {
    const MemoSlot& slot = memo_[memo_slot(p, q)];
    if (slot.p != p || slot.q != q || slot.stamp <= line_clock_) return false;
    return version_[analysis_.continuation_index[p]] < slot.stamp;
}

void Backtracker::remember_failure(int p, int32_t q) {
    const uint32_t now = tick();
    memo_[memo_slot(p, q)] = MemoSlot{q, p, now};
}

void Backtracker::set_record(int32_t* records, int record, int n, int32_t s) {
    records[n] = s;
    if (!memo_) return;
    const uint32_t now = tick();
    for (int16_t index : analysis_.dependents[record]) version_[index] = now;
}

// The group's capture, or false when it has none to compare with.
bool Backtracker::capture_of(int n, int32_t& start, int32_t& length) const {
    if (captures_.end[n] == unset || captures_.start[n] == unset ||
        captures_.start[n] > captures_.end[n]) {
        return false;
    }
    start = captures_.start[n];
    length = captures_.end[n] - start;
    return true;
}

// 1 when the line at s begins with the text group n captured (either case
// of a letter, where the program ignores case), else 0 (also when the line
// ends first); an empty capture matches the empty string. -1
// when the budget runs out. The group must have a capture.
int Backtracker::match_backref(int n, int32_t s) {
    const int32_t start = captures_.start[n];
    const int32_t length = captures_.end[n] - start;
    if (length > length_ - s) return 0;
    // An empty line is kept as no bytes at all: nothing to compare then.
    if (length == 0) return 1;
    if (!spend(length / bytes_per_step)) return -1;
    if (!analysis_.ignore_case)
        return std::memcmp(subject_ + s, subject_ + start, static_cast<size_t>(length)) == 0 ? 1 : 0;
    for (int32_t i = 0; i < length; ++i) {
        if (lower_case(subject_[s + i]) != lower_case(subject_[start + i])) return 0;
    }
    return 1;
}

// match_here (q, p) for the item after a starred one, skipping what is known
// to fail.
int Backtracker::continue_at(int32_t q, int p) {
    const bool memoised = memo_ && analysis_.continuation_index[p] >= 0;
    if (memoised && known_failure(p, q)) return 0;
    int result = match_here(q, p);
    if (result == 0 && memoised) remember_failure(p, q);
    return result;
}

// A starred one-character item p: the longest run first, then shorter.
int Backtracker::match_star(int32_t s, int p) {
    const ByteSet& accepts = analysis_.accepts[p];
    int32_t q = s;
    if (run_to_[p] >= 0 && run_from_[p] <= s && s <= run_to_[p]) {
        q = run_to_[p];
    } else {
        while (q < length_ && accepts.has(subject_[q])) ++q;
        if (!spend((q - s) / bytes_per_step)) return -1;
        run_from_[p] = s;
        run_to_[p] = q;
    }
    for (; q >= s; --q) {
        if (int result = continue_at(q, p + 1)) return result;
    }
    return 0;
}

// A starred back-reference p to group n: as many whole repetitions as there
// are, then fewer. An empty capture repeats zero times.
int Backtracker::match_backref_star(int32_t s, int p, int n) {
    int32_t start = 0;
    int32_t length = 0;
    if (!capture_of(n, start, length)) return -1;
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
        if (int result = continue_at(q, p + 1)) return result;
        if (q == s) return 0;
        q -= length;
    }
}

// 1, 0 or -1 for a match of the program from item p starting exactly at
// position s of the line.
int Backtracker::match_here(int32_t s, int p) {
    if (!spend(1)) return -1;
    for (;;) {
        const Item& item = analysis_.items[p];
        if (!item.valid()) return -1;
        switch (item.base) {
        case op_group_start:
            set_record(captures_.start, item.operand, item.operand, s);
            ++p;
            continue;
        case op_group_end:
            set_record(captures_.end, group_count + item.operand, item.operand, s);
            ++p;
            continue;
        case op_literal:
        case op_any:
        case op_class:
        case op_negated_class:
            if (item.star) return match_star(s, p);
            if (s >= length_ || !analysis_.accepts[p].has(subject_[s])) return 0;
            ++s;
            ++p;
            continue;
        case op_end_of_line:
            if (s != length_) return 0;
            ++p;
            continue;
        case op_end:
            match_end_ = s;
            return 1;
        default: {  // op_backref
            const int n = item.operand;
            if (item.star) return match_backref_star(s, p, n);
            int32_t start = 0;
            int32_t length = 0;
            if (!capture_of(n, start, length)) return -1;
            const int same = match_backref(n, s);
            if (same <= 0) return same;
            s += length;
            ++p;
            continue;
        }
        }
    }
}

int Backtracker::run(const uint8_t* subject, int32_t length, int32_t from) {
    subject_ = subject;
    length_ = length;
    steps_left_ = Matcher::step_budget;
    gave_up_ = false;
    match_start_ = -1;
    match_end_ = -1;
    captures_ = Captures{};
    for (int32_t& to : run_to_) to = -1;
    if (memo_) {
        line_clock_ = tick();
        memo_exact_ =
            int64_t{analysis_.continuation_count} * (int64_t{length} + 1) <= memo_slots;
    }
    if (anchored_) return from == 0 ? match_from(0) : 0;
    const Item& first = analysis_.items[0];
    if (first.valid() && first.base == op_literal && !first.star) {
        // Only where the first literal stands can a match start.
        const ByteSet& accepts = analysis_.accepts[0];
        for (int32_t s = from; s < length; ++s) {
            if (!accepts.has(subject[s])) continue;
            if (int result = match_from(s)) return result;
        }
        return 0;
    }
    for (int32_t s = from; s <= length; ++s) {
        if (int result = match_from(s)) return result;
    }
    return 0;
}

int Backtracker::match_from(int32_t s) {
    match_start_ = s;
    return match_here(s, 0);
}

}  // namespace leaf
