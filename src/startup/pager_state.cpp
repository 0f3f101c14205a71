#include "startup/pager_state.h"

namespace leaf {

PagerState state;

}  // namespace leaf
