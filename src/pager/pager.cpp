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
    run_file_sequence(results, file_stream);
}

}  // namespace leaf
