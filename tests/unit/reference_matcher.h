// The plain backtracking matcher, with none of the product's shortcuts: start
// positions left to right, the longest run first at every starred item, -1 at
// a back-reference whose group has no end. Kept as simple as it can be, as the
// oracle the real matcher is compared with. An empty capture matches the
// empty string and repeats zero times. Where the program ignores case, two
// bytes are the same when they are or when they are one ASCII letter in its
// two cases.
#pragma once

#include <cstdint>

#include "pattern/program.h"

namespace leaf::reference {

struct Matcher {
    const uint8_t* program;
    const uint8_t* subject;
    bool ignore_case;
    int start[group_count];
    int end[group_count];
    int matched_end = -1;  // where the last match that here() found ended

    static uint8_t lower(uint8_t c) { return c >= 'A' && c <= 'Z' ? static_cast<uint8_t>(c + 32) : c; }

    bool same(uint8_t a, uint8_t b) const { return a == b || (ignore_case && lower(a) == lower(b)); }

    bool in_class(int p, uint8_t c) const {
        if (c == 0) return false;
        bool member = false;
        for (int i = 2; i <= program[p + 1]; ++i) member = member || same(program[p + i], c);
        return (program[p] & ~1) == op_class ? member : !member;
    }

    bool takes(int p, uint8_t c) const {
        switch (program[p] & ~1) {
        case op_literal: return c != 0 && same(c, program[p + 1]);
        case op_any: return c != 0;
        default: return in_class(p, c);
        }
    }

    static int size_of(const uint8_t* program, int p) {
        switch (program[p] & ~1) {
        case op_any: return 1;
        case op_class:
        case op_negated_class: return 1 + program[p + 1];
        default: return 2;
        }
    }

    bool backref_at(int n, int s) const {
        for (int i = 0; i < end[n] - start[n]; ++i) {
            if (!same(subject[s + i], subject[start[n] + i])) return false;
        }
        return true;
    }

    int here(int s, int p) {
        for (;;) {
            uint8_t op = program[p];
            switch (op) {
            case op_group_start: start[program[p + 1]] = s; p += 2; continue;
            case op_group_end: end[program[p + 1]] = s; p += 2; continue;
            case op_end_of_line:
                if (subject[s] != 0) return 0;
                ++p;
                continue;
            case op_end: matched_end = s; return 1;
            case op_literal:
            case op_any:
            case op_class:
            case op_negated_class:
                if (!takes(p, subject[s])) return 0;
                ++s;
                p += size_of(program, p);
                continue;
            case op_literal_star:
            case op_any_star:
            case op_class_star:
            case op_negated_class_star: {
                int q = s;
                while (takes(p, subject[q])) ++q;
                for (; q >= s; --q) {
                    if (int r = here(q, p + size_of(program, p))) return r;
                }
                return 0;
            }
            case op_backref: {
                int n = program[p + 1];
                if (end[n] < 0) return -1;
                if (!backref_at(n, s)) return 0;
                s += end[n] - start[n];
                p += 2;
                continue;
            }
            case op_backref_star: {
                int n = program[p + 1];
                if (end[n] < 0) return -1;
                int length = end[n] - start[n];
                int q = s;
                while (length > 0 && backref_at(n, q)) q += length;
                for (;;) {
                    if (int r = here(q, p + 2)) return r;
                    if (q == s) return 0;
                    q -= length;
                }
            }
            default: return -1;
            }
        }
    }

    // The end of the longest match of a program without back-references
    // from item p starting exactly at s, trying every way; -1 for none, -2
    // once ways_left ways have been tried (the ways grow as a power of the
    // number of starred items).
    long ways_left = 1 << 20;
    int longest(int s, int p) {
        if (--ways_left < 0) return -2;
        for (;;) {
            switch (program[p]) {
            case op_group_start:
            case op_group_end: p += 2; continue;
            case op_end_of_line:
                if (subject[s] != 0) return -1;
                ++p;
                continue;
            case op_end: return s;
            case op_literal:
            case op_any:
            case op_class:
            case op_negated_class:
                if (!takes(p, subject[s])) return -1;
                ++s;
                p += size_of(program, p);
                continue;
            case op_literal_star:
            case op_any_star:
            case op_class_star:
            case op_negated_class_star: {
                int best = -1;
                for (int q = s;; ++q) {
                    const int found = longest(q, p + size_of(program, p));
                    if (found == -2) return -2;
                    if (found > best) best = found;
                    if (!takes(p, subject[q])) return best;
                }
            }
            default: return -1;
            }
        }
    }

    int line(bool anchored) {
        for (int n = 0; n < group_count; ++n) start[n] = end[n] = -1;
        if (anchored) return here(0, 0);
        for (int s = 0;; ++s) {
            if (int r = here(s, 0)) return r;
            if (subject[s] == 0) return 0;
        }
    }
};

inline bool has_backrefs(const Program& program) {
    for (int p = 0; program.code[p] != op_end;) {
        if ((program.code[p] & ~1) == op_backref) return true;
        p += program.code[p] == op_end_of_line ? 1 : Matcher::size_of(program.code, p);
    }
    return false;
}

// The reference verdict for a compiled program on a subject.
inline int match(const Program& program, const uint8_t* subject) {
    Matcher m{program.code, subject, program.ignore_case, {}, {}};
    return m.line(program.anchored);
}

// The leftmost match of a compiled program that begins at or after from
// (only at 0 when anchored): for a program without back-references the
// longest of those that begin there, for one with them the first that the
// backtracking finds, with the group records cleared once, as for a line.
// 1 with start and end set; 0 when there is none (from past the end too);
// -1 where the backtracking gives -1 first; -2 when the longest match took
// too many ways to find.
inline int extent(const Program& program, const uint8_t* subject, int from, int& start,
                  int& end) {
    Matcher m{program.code, subject, program.ignore_case, {}, {}};
    for (int n = 0; n < group_count; ++n) m.start[n] = m.end[n] = -1;
    for (int k = 0; k < from; ++k) {
        if (subject[k] == 0) return 0;
    }
    const bool backrefs = has_backrefs(program);
    for (int s = from;; ++s) {
        if (program.anchored && s > 0) return 0;
        const int longest = backrefs ? -1 : m.longest(s, 0);
        if (longest == -2) return -2;
        const int r = backrefs ? m.here(s, 0) : longest >= 0 ? 1 : 0;
        if (r != 0) {
            start = s;
            end = backrefs ? m.matched_end : longest;
            return r;
        }
        if (subject[s] == 0) return 0;
    }
}

}  // namespace leaf::reference
