#include <new>

#include "pager/pager.h"
#include "platform/system.h"
#include "platform/terminal.h"
#include "startup/arguments.h"

namespace {

// Out of memory before anything else has started: the message goes out with
// one direct write, past the streams, and the program ends at once.
leaf::ArgumentList expand_or_end(int argc, char** argv) {
    try {
        return leaf::expand_arguments(argc, argv);
    } catch (const std::bad_alloc&) {
        constexpr char no_room[] = "No room\n";
        leaf::write_fd(leaf::error_fd, no_room, sizeof no_room - 1);
        leaf::exit_process(2);
    }
}

}  // namespace

int main(int argc, char** argv) {
    leaf::ArgumentList arguments = expand_or_end(argc, argv);
    leaf::pager_main(arguments.count(), arguments.vector());
}
