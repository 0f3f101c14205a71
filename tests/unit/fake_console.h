// The fake console and the temporary inputs now live in support.h; this name
// stays for the tests that still include it.
#pragma once

#include "support.h"
