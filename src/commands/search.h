// The search command: the count-th line matching a pattern, forward from the
// current position or back from the top of the screen, left two lines below
// the top of the next screenful.
#pragma once

#include <cstdint>

namespace leaf {

struct Input;
struct Session;

// pattern nullptr or empty repeats the previous one (the session's search
// memory); a count below 1 counts as 1. Letters match as the options say: -I
// in either case, -i so when the pattern has no capital, else as written.
// The input's search_mark is set to its position first, whatever follows.
// Each line is tested whole, however long, as it is shown (colour sequences
// and overstrike pairs left out, carriage returns dropped). Returns true when
// found: an input that can go back then stands two lines above the match, or
// where the search began when the match is among the first three lines read;
// one that cannot stands after the match, which has been written out. With
// -S the window is moved so that the match on the found line is seen. Not
// found on an input that cannot go back, the message is written and false
// returned: the pager quits. Every other outcome leaves through show_error
// ("Pattern not found", a compiler's message, "Regular expression botch"
// when a line cannot be tested or the command has worked too long, "Pattern
// not found in the kept input" where an input whose copy stopped has no more
// text that could be read again), the
// input back where the search began when it can go back (after a botch on
// one that cannot, after the line that could not be tested). With output
// redirected a failure instead goes to standard error as a line of text, sets
// input_failed, and throws Restart, and nothing ends the program. The end of
// input is no line of its own: '^$' finds only a real empty line.
bool search_forward(Session& session, Input& input, const uint8_t* pattern, int32_t count);

// The count-th matching line going back from the line above the top of the
// screen (a screenful of rows above the reading position, not above the
// start of the text) to the first line of the text; the line that holds the
// top and begins above it comes first. Pattern, count, case, the mark and
// the failures as for search_forward; the input goes back where it stood
// after a failure. Returns true when found, the input then standing two lines
// above the match (or at the start of the text), with -S the window moved
// to show the match as after search_forward; false, with the bell and
// nothing changed, on an input that cannot go back.
bool search_backward(Session& session, Input& input, const uint8_t* pattern, int32_t count);

}  // namespace leaf
