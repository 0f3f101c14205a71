// Start-up of the real leaf in a terminal.
#include "harness.h"

#include <gtest/gtest.h>

namespace leaf::e2e {
namespace {

TEST(Startup, NoNamesWithTerminalInputIsAUsageError) {
    Harness h;
    h.start({});
    EXPECT_EQ(h.wait_for_exit(), ExitStatus::code(1));
    EXPECT_EQ(h.written(), "Usage: leaf [-cdfln] [+linenum | +/pattern] name1 name2 ...\n");
    EXPECT_EQ(h.output(), "Usage: leaf [-cdfln] [+linenum | +/pattern] name1 name2 ...\r\n");
    EXPECT_EQ(h.screen_text(), "Usage: leaf [-cdfln] [+linenum | +/pattern] name1 name2 ...\n");
    EXPECT_EQ(h.modes(), h.initial_modes());
}

}  // namespace
}  // namespace leaf::e2e
