// The pattern matcher: whether a line holds a match for a compiled program.
// A Matcher is built from a program once and then asked about line after line.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "pattern/program.h"

namespace leaf {

// Where each group's text begins and ends in the subject, -1 when unset.
struct Captures {
    int16_t start[group_count];
    int16_t end[group_count];

    Captures() {
        for (int n = 0; n < group_count; ++n) start[n] = end[n] = -1;
    }
};

class Matcher {
public:
    // Works out what the engines need about the program once; the matcher
    // keeps its own copy, so the program may change or go afterwards.
    explicit Matcher(const Program& program);
    ~Matcher();
    Matcher(const Matcher&) = delete;
    Matcher& operator=(const Matcher&) = delete;

    // subject is zero-terminated (at most 255 bytes). 1 the line matches, 0
    // it does not, -1 the program cannot be run on it (a back-reference to a
    // group with no recorded end, or a bad opcode). A subject over 32767
    // bytes, more than the group records' 16-bit positions can reach, also
    // gives -1.
    int match_line(const uint8_t* subject);

    // The groups of the last match_line: all unset, except when the line
    // needed the backtracker (a program with back-references, or one the
    // compiler did not make), which leaves the positions of its last attempt.
    Captures captures() const;

    // The longest run of bytes that every line on which match_line gives 1 or
    // -1 contains, for callers that pass over blocks of text looking for
    // candidate lines: a line without it gets 0. A run is made of unstarred
    // literal items that follow one another in the program with only group
    // starts and ends between them (they consume nothing); any other item
    // ends it. Literals after a back-reference that can only give -1 are not
    // counted. Empty when the program has no unstarred literal (".*",
    // "[a]x*") or is not a valid program. Of runs of equal length, the first.
    // The view is valid as long as the matcher.
    std::string_view longest_required_run() const;

private:
    struct Engine;
    std::unique_ptr<Engine> engine_;
};

}  // namespace leaf
