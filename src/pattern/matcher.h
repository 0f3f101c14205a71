// The pattern matcher: whether a line holds a match for a compiled program.
// A Matcher is built from a program once and then asked about line after
// line, each given whole or as a stream of pieces of any length. It works on
// bytes: a program that ignores case (Program::ignore_case) lets the ASCII
// letters A-Z and a-z match in either case, and no other byte, so a letter
// of another script in UTF-8 matches only as it is written.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "pattern/byte_set.h"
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

// The bytes [start, end) of a match in a line.
struct MatchExtent {
    int64_t start = 0;
    int64_t end = 0;
};

// A byte at a fixed distance from the required run: see run_neighbours.
struct RunNeighbour {
    int32_t offset;  // from the run's first byte: -1 the byte before it, the run's length the one after
    ByteSet bytes;   // what may stand there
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

    // Where the leftmost match in subject[0, length), a line held whole,
    // begins at or after from (only at 0 where the program is anchored: ^
    // stands for the line's start, not for from), and where it ends. For a
    // program without back-references the extent is the longest of the
    // matches that begin there, found in time proportional to the length;
    // with back-references it is the backtracker's match, at each starred
    // item the longest run that lets the rest match, found within the step
    // budget. 1 with extent set; 0 when no match begins there (also when
    // from is past the end); -1 when the program cannot be run on the line,
    // as finish() says, a line over kept_line_limit that needs the
    // backtracker included (gave_up() tells the bounds from the program).
    // The groups are then those of the match.
    //
    // Every match of a line, one after the other: from = 0, and after each
    // match from = end, or end + 1 when the match is empty (at end, which
    // may be the line's length), so that an empty match is stepped over; a
    // from past the length gives 0. Not to be called while a line is being
    // fed.
    int find_match(const uint8_t* subject, int64_t length, int64_t from, MatchExtent& extent);

    // The last -1 came from a bound (the step budget, or a line too long to
    // keep), not from the program.
    bool gave_up() const;
    // The backtracker's steps, as step_budget counts them, on the last line
    // finished or the last find_match: 0 when the backtracker did not run
    // (the simulation's work is linear in the line and is not counted).
    int64_t steps_spent() const;

    // The groups of the last line or match: all unset, except when it
    // needed the backtracker (a program with back-references, or one the
    // compiler did not make), which leaves the positions of its last
    // attempt.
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
    // Every run of the kind longest_required_run() describes, that one
    // included, in the order of the program: a line that lacks any of them
    // gets 0. In lower case where the program ignores case, as that one.
    // Valid as long as the matcher.
    std::span<const std::string> required_runs() const;

    // What must stand around the required run, for a caller's prefilter to
    // look at before it wakes the matcher: a line on which the matcher gives
    // 1 or -1 holds the run at a place where, for every neighbour, the byte
    // at its offset from the run's start lies within the line and is in its
    // set. The neighbours are the unstarred one-character items (literals,
    // '.', classes) on either side of the run, up to the first item whose
    // length is not fixed (a starred item, a back-reference), an end of
    // line or either end of the program; group starts and ends consume
    // nothing and are passed over. In order of their offsets; empty when
    // the run is. Valid as long as the matcher.
    std::span<const RunNeighbour> run_neighbours() const;

private:
    struct Engine;
    std::unique_ptr<Engine> engine_;
};

}  // namespace leaf
