#include "startup/startup.h"

#include "input/file_sequence.h"
#include "input/input_stream.h"
#include "platform/system.h"
#include "platform/terminal.h"
#include "screen/output.h"
#include "startup/pager_state.h"

namespace leaf {

namespace {

// The stream over the standard input the pager was started with.
InputStream piped_stream;

constexpr char usage_text[] = "Usage: leaf [-cdfln] [+linenum | +/pattern] name1 name2 ...\n";
constexpr char quit_newline[] = "\n";

}  // namespace

void start_streams() {
    // The saved handle must not take the place of a closed fd 1 or 2.
    open_missing_standard_fds();
    int saved_input = duplicate_fd(input_fd);
    close_fd(input_fd);
    // fd 0 is the lowest free handle now, so the console lands on it.
    open_console_on_fd0();
    piped_stream.attach(saved_input);
    state.piped_input = &piped_stream;

    state.output_redirected = is_terminal(output_fd) ? 0 : 1;
    set_output_block(!state.output_redirected);
    // A standard input that was closed has no text to page.
    state.input_is_pipe = saved_input >= 0 && !is_terminal(saved_input) ? 1 : 0;
}

void quit_pager() {
    // Also run as the SIGINT handler: everything here comes down to write,
    // tcsetattr and _exit.
    if (state.prompt_width > 0) {
        erase_prompt();
        flush_output();
    } else {
        write_fd(error_fd, quit_newline, sizeof quit_newline - 1);
    }
    exit_process(0);
}

void pager_main(int argc, const char* const* argv) {
    start_streams();
    static StartupResults results;
    scan_options(argc, argv, results);
    if (!state.input_is_pipe && state.file_count == 0) {
        write_fd(error_fd, usage_text, sizeof usage_text - 1);
        flush_output();
        exit_process(1);
    }
    if (!state.output_redirected) install_break_handler(quit_pager);
    install_exit_signals();
    run_file_sequence(results);
}

}  // namespace leaf
