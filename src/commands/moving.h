// Moving about an input that can be read again: the screen drawn again from
// where it starts, a number of display lines back, the start of the text and
// its last screenful.
#pragma once

#include <cstdint>

#include "commands/outcome.h"
#include "input/reader.h"

namespace leaf {

struct Input;
struct Session;

// The top of what the screen shows: a screenful of display lines above the
// reading position here (the lines a command showed last scrolled the rest
// up), or the start of the text. The reader is left anywhere.
TextPosition screen_top(Session& session, Input& input, const TextPosition& here);
// Ctrl-L: the screenful on display, drawn again from its top.
Outcome redraw_screen(Session& session, Input& input);
// The window changed size, or the pager was continued after a stop: the
// screen drawn again at the size it has now as Ctrl-L draws it, where the
// input can be read again; else the prompt alone (piped input that was not
// kept, and the prompt before the next file, which file_name names).
Outcome redraw_at_new_size(Session& session, Input& input, const char* file_name);
// b, PgUp, Up: the screen drawn again from lines display lines above its
// top (a screenful above the reading position); the bell when that is the
// start of the text.
Outcome move_back(Session& session, Input& input, int64_t lines);
// Home: the screen drawn again from the start of the text; the bell when it
// is shown already.
Outcome move_to_start(Session& session, Input& input);
// End (and G): the last screenful of the input drawn with the prompt below
// it. A file is not read to its end for it: its lines are not counted until
// a number is asked for; piped input is read to its end.
Outcome move_to_end(Session& session, Input& input);
// g and G with a count: the screen drawn from the start of line (counted from
// 0) as Ctrl-L draws it; the last screenful when the input has fewer lines.
Outcome move_to_line(Session& session, Input& input, int64_t line);
// p and %: the screen drawn from the start of the line that holds the byte
// at percent of the input's bytes (piped input is read to its end first).
Outcome move_to_percent(Session& session, Input& input, int64_t percent);

}  // namespace leaf
