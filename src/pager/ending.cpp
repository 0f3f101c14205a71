#include "pager/ending.h"

#include <cerrno>

#include "commands/session.h"
#include "platform/system.h"
#include "platform/terminal.h"
#include "screen/prompt_line.h"

namespace leaf {

namespace {

// Nobody receives what the pager shows any more. A closed pipe is the
// reader's choice (as with SIGPIPE), not an error worth a message.
[[noreturn]] void end_after_failed_write(const OutputFailed& failure) {
    if (failure.error != EPIPE) report_problem("write error", error_text(failure.error));
    exit_process(1);
}

[[noreturn]] void end_as(Session& session, const Outcome& how) {
    try {
        switch (how.kind) {
        case Outcome::Kind::quit:
            write_quit(session.screen);
            break;
        case Outcome::Kind::failed:
            session.screen.out.flush();
            exit_process(1);
        default:
            // A prompt may still stand after the last input (End, then a
            // key that went on past the end): it goes too.
            erase_prompt(session.screen);
            session.screen.out.flush();
            break;
        }
    } catch (const OutputFailed& failure) {
        end_after_failed_write(failure);
    } catch (const Interrupted&) {
        // A second break while the last bytes could not be written.
    }
    exit_process(session.exit_status());
}

}  // namespace

void run_to_end(Session& session, const std::function<Outcome()>& work) {
    Outcome how = quit;
    try {
        how = work();
    } catch (const Interrupted&) {
        how = quit;
    } catch (const OutputFailed& failure) {
        end_after_failed_write(failure);
    }
    end_as(session, how);
}

}  // namespace leaf
