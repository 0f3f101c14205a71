// The bounded backtracker over a line kept whole: start positions from left
// to right, the longest run first at every starred item, and -1 as soon as a
// back-reference finds its group without an end. It remembers the
// continuations that failed, so that it does not try them again while the
// groups they read are unchanged, and it gives up with -1 once it has spent
// its step budget on a line.
#pragma once

#include <cstdint>
#include <memory>

#include "pattern/analysis.h"
#include "pattern/matcher.h"

namespace leaf {

class Backtracker {
public:
    Backtracker(const Analysis& analysis, bool anchored);

    // 1, 0 or -1 for a match in subject[0, length) that starts at or after
    // from (only at 0 when anchored), with a budget of Matcher::step_budget
    // steps. After a 1, match_start() and match_end() are where the match
    // began and ended.
    int run(const uint8_t* subject, int32_t length, int32_t from);

    // The last run ended because its budget was spent.
    bool gave_up() const { return gave_up_; }
    // The steps the last run took (a little over the budget when it gave up).
    int64_t steps_spent() const { return Matcher::step_budget - steps_left_; }
    int32_t match_start() const { return match_start_; }
    int32_t match_end() const { return match_end_; }
    const Captures& captures() const { return captures_; }
    void clear_captures() { captures_ = Captures{}; }

private:
    uint32_t tick();
    bool spend(int64_t steps);
    size_t memo_slot(int p, int32_t q) const;
    bool known_failure(int p, int32_t q) const;
    void remember_failure(int p, int32_t q);
    void set_record(int32_t* records, int record, int n, int32_t s);
    bool capture_of(int n, int32_t& start, int32_t& length) const;
    int match_backref(int n, int32_t s);
    int continue_at(int32_t q, int p);
    int match_star(int32_t s, int p);
    int match_backref_star(int32_t s, int p, int n);
    int match_here(int32_t s, int p);
    int match_from(int32_t s);

    const Analysis& analysis_;
    const bool anchored_;

    // The line, the group records, the step count and where the match ended.
    const uint8_t* subject_ = nullptr;
    int32_t length_ = 0;
    Captures captures_;
    int64_t steps_left_ = 0;
    bool gave_up_ = false;
    int32_t match_start_ = -1;
    int32_t match_end_ = -1;

    // The last run each starred one-character item (by item index) was
    // measured over on this line: every byte from run_from_[p] up to
    // run_to_[p] is accepted and the byte at run_to_[p] (or the line's end)
    // is not, so a run starting anywhere between ends there too. run_to_[p]
    // is -1 before the first.
    int32_t run_from_[program_size + 1] = {};
    int32_t run_to_[program_size + 1] = {};

    // memo_[memo_slot(p, q)] holds the clock value at which match_here (q, p)
    // gave 0; it is believed while no record that p depends on has been
    // written since. Only well-formed programs with back-references have one.
    struct MemoSlot {
        int32_t q = -1;
        int32_t p = -1;
        uint32_t stamp = 0;
    };
    std::unique_ptr<MemoSlot[]> memo_;
    bool memo_exact_ = false;  // this line's (item, position) pairs each have a slot
    // For each continuation (by index), the clock value at which a record it
    // depends on was last written.
    uint32_t version_[program_size + 1] = {};
    uint32_t clock_now_ = 0;
    uint32_t line_clock_ = 0;
};

}  // namespace leaf
