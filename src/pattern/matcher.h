// The pattern matcher: whether a line holds a match for pattern_program.
#pragma once

#include <cstdint>
#include <string_view>

namespace leaf {

// subject is zero-terminated (at most 255 bytes). 1 the line matches, 0 it
// does not, -1 the program cannot be run on it (a back-reference to a group
// with no recorded end, or a bad opcode). A subject over 32767 bytes, more
// than the group records' 16-bit positions can reach, also gives -1.
// group_start and group_end are cleared for every line; they keep the
// positions of the last attempt only when the line needed the backtracker
// (a program with back-references, or one the compiler did not make).
int match_line(const uint8_t* subject);

// The longest run of bytes that every line on which match_line gives 1 or -1
// contains, for callers that pass over blocks of text looking for candidate
// lines: a line without it gets 0. A run is made of unstarred literal items
// that follow one another in the program with only group starts and ends
// between them (they consume nothing); any other item ends it. Literals after
// a back-reference that can only give -1 are not counted. Empty when the
// program has no unstarred literal (".*", "[a]x*") or is not a valid program.
// Of runs of equal length, the first. Computed once per compiled program; the
// view stays valid until the program changes.
std::string_view longest_required_run();

}  // namespace leaf
