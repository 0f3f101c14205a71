#include "pager/pager.h"

#include <memory>

#include "commands/session.h"
#include "pager/ending.h"
#include "pager/file_sequence.h"
#include "platform/system.h"
#include "platform/terminal.h"
#include "startup/options.h"

namespace leaf {

namespace {

constexpr char usage_text[] = "Usage: leaf [-cdfln] [+linenum | +/pattern] name1 name2 ...\n";
constexpr char manual_text[] = "The commands and keys are in the manual: man leaf\n";
constexpr char version_text[] = "leaf " LEAF_VERSION "\n";

// --help and --version answer on standard output and end the program.
[[noreturn]] void answer_and_exit(const Options& options) {
    if (options.help_asked) {
        write_fd(output_fd, usage_text, sizeof usage_text - 1);
        write_fd(output_fd, manual_text, sizeof manual_text - 1);
    } else {
        write_fd(output_fd, version_text, sizeof version_text - 1);
    }
    exit_process(0);
}

// Keeps the starting standard input on piped's reader, re-points fd 0 at the
// console, decides whether output is redirected and whether there is piped
// input, and chooses the output block.
void start_streams(Session& session, Input& piped) {
    // The saved handle must not take the place of a closed fd 1 or 2.
    open_missing_standard_fds();
    int saved_input = duplicate_fd(input_fd);
    close_fd(input_fd);
    // fd 0 is the lowest free handle now, so the console lands on it.
    open_console_on_fd0();
    piped.reader.begin(saved_input);

    session.output_redirected = !is_terminal(output_fd);
    session.screen.out.set_block(!session.output_redirected);
    // A standard input that was closed has no text to page.
    piped.piped = saved_input >= 0 && !is_terminal(saved_input);
}

}  // namespace

void pager_main(int argc, const char* const* argv) {
    // The session and the inputs live as long as the process: the standard
    // input the pager was started with, and the one named file open at a
    // time.
    auto session = std::make_unique<Session>();
    auto piped = std::make_unique<Input>();
    auto file = std::make_unique<Input>();
    start_streams(*session, *piped);
    take_options(*session, scan_options(argc, argv, env_lookup("LEAF")));
    // The screen is the terminal keys are read from; a copy has none.
    if (!session->output_redirected) follow_console_size(*session);
    if (session->options.help_asked || session->options.version_asked)
        answer_and_exit(session->options);
    if (!piped->piped && session->files.count == 0) {
        write_fd(error_fd, usage_text, sizeof usage_text - 1);
        exit_process(1);
    }
    if (!session->output_redirected) {
        install_break_key();
        watch_window_changes();
    }
    install_exit_signals();
    // The key modes from the start when the screen is the terminal's: what
    // the terminal sends before the first key read (its answer to something
    // a file shows, say) is then neither echoed nor edited as a line, and is
    // decoded as every key is.
    if (!session->output_redirected) enter_key_mode();
    run_to_end(*session, [&] { return run_file_sequence(*session, *piped, *file); });
}

}  // namespace leaf
