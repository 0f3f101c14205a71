// The paging loop of one input: a screenful, then the commands read at its
// prompt, then what they ask for, until the input ends or is left.
#pragma once

#include <cstdint>

#include "commands/outcome.h"

namespace leaf {

struct Input;
struct Session;

// Shows count display lines, then, while input remains, reads commands at the
// prompt and shows what they ask for; returns at the end of the input or when
// a command leaves it (show(0)), or when one ends the pager (quit, failed).
// At the end of the last input with -e the prompt stands there instead
// (waiting_at_end), until a command moves away, leaves, or goes forward.
Outcome show_screen(Session& session, Input& input, int32_t count);

// +F: the input followed from its end (follow_input) until a key stops it,
// then paged as show_screen pages it, from the prompt under what following
// showed. An input that cannot be followed is paged from a first screenful
// of count lines.
Outcome follow_screen(Session& session, Input& input, int32_t count);

// -e holds for the input: it is the last one (and not the help), so that its
// end waits at a prompt.
bool waits_at_end(const Session& session, const Input& input);

// The top of the screenful about to be shown becomes the input's
// screen_start. A newline that the last row shown has already shown (it
// filled the width) is taken first, so that the place is where the first row
// begins.
void mark_screen_start(Session& session, Input& input);

}  // namespace leaf
