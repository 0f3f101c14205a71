#include "pager/pager.h"

#include "input/input_stream.h"
#include "pager/file_sequence.h"
#include "platform/system.h"
#include "platform/terminal.h"
#include "screen/prompt_line.h"
#include "startup/options.h"
#include "startup/pager_state.h"
#include "startup/screen_size.h"

namespace leaf {

namespace {

constexpr char usage_text[] = "Usage: leaf [-cdfln] [+linenum | +/pattern] name1 name2 ...\n";
constexpr char manual_text[] = "The commands and keys are in the manual: man leaf\n";
constexpr char version_text[] = "leaf " LEAF_VERSION "\n";

// --help and --version answer on standard output and end the program.
void answer_and_exit(const StartupResults& results) {
    if (results.help_asked) {
        write_fd(output_fd, usage_text, sizeof usage_text - 1);
        write_fd(output_fd, manual_text, sizeof manual_text - 1);
    } else {
        write_fd(output_fd, version_text, sizeof version_text - 1);
    }
    exit_process(0);
}

// Keeps the starting standard input on piped as piped_input, re-points fd 0
// at the console, sets output_redirected and input_is_pipe, chooses the
// output block.
void start_streams(InputStream& piped) {
    // The saved handle must not take the place of a closed fd 1 or 2.
    open_missing_standard_fds();
    int saved_input = duplicate_fd(input_fd);
    close_fd(input_fd);
    // fd 0 is the lowest free handle now, so the console lands on it.
    open_console_on_fd0();
    piped.attach(saved_input);
    state.piped_input = &piped;

    state.output_redirected = is_terminal(output_fd) ? 0 : 1;
    set_output_block(!state.output_redirected);
    // A standard input that was closed has no text to page.
    state.input_is_pipe = saved_input >= 0 && !is_terminal(saved_input) ? 1 : 0;
}

}  // namespace

void pager_main(int argc, const char* const* argv) {
    // The inputs live as long as the process: the standard input the pager
    // was started with, and the one named file open at a time.
    static InputStream piped_stream;
    static InputStream file_stream;
    static StartupResults results;
    start_streams(piped_stream);
    // The screen is the terminal keys are read from; a copy has none.
    if (!state.output_redirected) follow_console_size();
    scan_options(argc, argv, results);
    if (results.help_asked || results.version_asked) answer_and_exit(results);
    if (!state.input_is_pipe && state.file_count == 0) {
        write_fd(error_fd, usage_text, sizeof usage_text - 1);
        flush_output();
        exit_process(1);
    }
    if (!state.output_redirected) {
        install_break_handler(quit_pager);
        watch_window_changes();
    }
    install_exit_signals();
    // The key modes from the start when the screen is the terminal's: what
    // the terminal sends before the first key read (its answer to something
    // a file shows, say) is then neither echoed nor edited as a line, and is
    // decoded as every key is.
    if (!state.output_redirected) enter_key_mode();
    run_file_sequence(results, file_stream);
}

}  // namespace leaf
