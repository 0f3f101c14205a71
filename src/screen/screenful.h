// The lines of a screenful: display lines written one under the other, the
// first over the prompt that stood on the bottom line, with the matches of
// the last pattern drawn in standout.
#pragma once

#include <cstdint>

namespace leaf {

class Reader;
class RowMatches;
struct Screen;

// Shows up to count display lines, fewer when a form feed ends the
// screenful; false when the input ended first. Every match of the pattern
// the matches were made from (none without them) on the rows is drawn in
// standout.
bool show_lines(Reader& reader, Screen& screen, int32_t count, RowMatches* matches = nullptr);

}  // namespace leaf
