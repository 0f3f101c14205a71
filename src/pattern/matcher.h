// The pattern matcher: whether a line holds a match for a compiled program.
// A Matcher is built from a program once and then asked about line after
// line, each given whole or as a stream of pieces of any length. It works on
// bytes: a program that ignores case (Program::ignore_case) lets the ASCII
// letters A-Z and a-z match in either case, and no other byte, so a letter
// of another script in UTF-8 matches only as it is written.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "pattern/program.h"

namespace leaf {

// Where each group's text begins and ends in the line, -1 when unset.
struct Captures {
    int32_t start[group_count];
    int32_t end[group_count];

    Captures() {
        for (int n = 0; n < group_count; ++n) start[n] = end[n] = -1;
    }
};

class Matcher {
public:
    // A line of a program with back-references is kept whole for the
    // backtracker up to this many bytes; a longer one that the rest of the
    // program does not already rule out gives -1.
    static constexpr int64_t kept_line_limit = int64_t{1} << 20;
    // The backtracker's steps on one line (a step: one item tried at one
    // place, or one byte of a run or of a back-reference compared), after
    // which the line gives -1: some 10 to 100 ms of work.
    static constexpr int64_t step_budget = int64_t{1} << 22;

    // Works out what the engines need about the program once; the matcher
    // keeps its own copy, so the program may change or go afterwards.
    explicit Matcher(const Program& program);
    ~Matcher();
    Matcher(const Matcher&) = delete;
    Matcher& operator=(const Matcher&) = delete;

    // A line as a stream: begin_line, then feed with its bytes in order, in
    // pieces of any size (the line feed not among them), then finish. Every
    // byte is a character, a zero byte too: '.' and negated classes match
    // it, and only the end of what was fed is the end of the line.
    void begin_line();
    void feed(const uint8_t* bytes, int64_t n);
    // The verdict is known whatever bytes follow (a match found, or none
    // possible): the caller may stop feeding and finish at once.
    bool decided() const;
    // 1 the line matches, 0 it does not, -1 the program cannot be run on it:
    // a back-reference to a group with no recorded end, a bad opcode, the
    // step budget used up, or a line over kept_line_limit that would need
    // the backtracker.
    int finish();

    // match_line on a zero-terminated subject: the bytes before the zero,
    // given whole.
    int match_line(const uint8_t* subject);

    // The last -1 came from a bound (the step budget, or a line too long to
    // keep), not from the program.
    bool gave_up() const;

    // The groups of the last line: all unset, except when the line needed
    // the backtracker (a program with back-references, or one the compiler
    // did not make), which leaves the positions of its last attempt.
    Captures captures() const;

    // The longest run of bytes that every line on which the matcher gives 1
    // or -1 contains, for callers that pass over blocks of text looking for
    // candidate lines: a line without it gets 0. A run is made of unstarred
    // literal items that follow one another in the program with only group
    // starts and ends between them (they consume nothing); any other item
    // ends it. Literals after a back-reference that can only give -1 are not
    // counted. Empty when the program has no unstarred literal (".*",
    // "[a]x*") or is not a valid program. Of runs of equal length, the first.
    // The view is valid as long as the matcher. Where the program ignores
    // case the run is in lower case, and a line holds it in any case.
    std::string_view longest_required_run() const;
    // The run is to be found without regard to the case of its letters.
    bool required_run_ignores_case() const;

private:
    struct Engine;
    std::unique_ptr<Engine> engine_;
};

}  // namespace leaf
