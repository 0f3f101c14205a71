// The pattern compiler: a regular expression into a program value, which
// the caller keeps for as long as the expression stays in force.
#pragma once

#include <cstdint>

#include "pattern/program.h"

namespace leaf {

// Whether letters match in their own case only. smart: a pattern with no
// capital letter anywhere in its text (escaped or in a class included)
// ignores case, one with a capital keeps it. Letters are the ASCII ones.
enum class CaseRule : uint8_t { exact, smart, ignore };

// Compiles the zero-terminated text into program: code, anchored and
// ignore_case together; the code is the same whatever the rule. text
// nullptr or empty leaves program as it is, to be used again, its case rule
// included. Returns nullptr on success, or the message to show; after any
// failure the code's first byte is 0 (and anchored and ignore_case are left
// as they were). The messages: "No previous regular expression", "Regular
// expression too long", "unmatched \(", "unmatched \)", "missing ]", "too
// many \(\) pairs", "trailing \" (nothing after a final backslash) and "too
// many [] members" (a class of more than 254 members, which its length byte
// cannot hold).
const char* compile_pattern(const uint8_t* text, Program& program,
                            CaseRule rule = CaseRule::exact);

}  // namespace leaf
