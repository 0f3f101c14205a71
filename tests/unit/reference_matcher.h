// The plain backtracking matcher, with none of the product's shortcuts: start
// positions left to right, the longest run first at every starred item, -1 at
// a back-reference whose group has no end. Kept as simple as it can be, as the
// oracle the real matcher is compared with. An empty capture matches the
// empty string and repeats zero times.
#pragma once

#include <cstdint>

#include "pattern/program.h"

namespace leaf::reference {

struct Matcher {
    const uint8_t* program;
    const uint8_t* subject;
    int start[group_count];
    int end[group_count];

    bool in_class(int p, uint8_t c) const {
        if (c == 0) return false;
        bool member = false;
        for (int i = 2; i <= program[p + 1]; ++i) member = member || program[p + i] == c;
        return (program[p] & ~1) == op_class ? member : !member;
    }

    bool takes(int p, uint8_t c) const {
        switch (program[p] & ~1) {
        case op_literal: return c != 0 && c == program[p + 1];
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
            if (subject[s + i] != subject[start[n] + i]) return false;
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
            case op_end: return 1;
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

    int line(bool anchored) {
        for (int n = 0; n < group_count; ++n) start[n] = end[n] = -1;
        if (anchored) return here(0, 0);
        for (int s = 0;; ++s) {
            if (int r = here(s, 0)) return r;
            if (subject[s] == 0) return 0;
        }
    }
};

// The reference verdict for a compiled program on a subject.
inline int match(const Program& program, const uint8_t* subject) {
    Matcher m{program.code, subject, {}, {}};
    return m.line(program.anchored);
}

}  // namespace leaf::reference
