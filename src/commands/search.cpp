// Placeholder until the search is written: a start-up pattern has no effect.
#include "commands/search.h"

namespace leaf {

void search_forward(const uint8_t*, InputStream&, int16_t) {}

}  // namespace leaf
