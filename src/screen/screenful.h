// The lines of a screenful: display lines written one under the other, the
// first over the prompt that stood on the bottom line.
#pragma once

#include <cstdint>

namespace leaf {

class Reader;
struct Screen;

// Shows up to count display lines, fewer when a form feed ends the
// screenful; false when the input ended first.
bool show_lines(Reader& reader, Screen& screen, int32_t count);

}  // namespace leaf
