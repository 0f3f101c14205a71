// Following a growing input: its last screenful, then each row written to it
// as it comes (a file that grows, a pipe that goes on), until a key stops it.
#pragma once

namespace leaf {

struct Input;
struct Session;

// The input can be followed: it can be read again where a row still being
// written was looked at (a file, or piped input kept as it is read).
bool can_follow(const Input& input);

// Follows an input that can_follow: the last screenful of what it holds on a
// cleared screen, its last row held back while its line is still being
// written, then each whole row as it arrives, under the prompt "(following)".
// A file is measured a few times a second; a pipe is waited on. A file that
// shrinks is read again from its start, after a report. Any key stops it and
// is taken (the break key too, which then ends nothing), and so does a
// console that is gone; a window change draws the end again at the new size.
// Leaves the reader after the rows shown, the input's screen_start at the top
// of the screen, and waiting_at_end told; the prompt is the caller's to draw.
void follow_input(Session& session, Input& input);

}  // namespace leaf
