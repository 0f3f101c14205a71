// The pager's variables: one process-wide record, so that every module reads
// and writes the same state and a test can reset all of it with
// `state = PagerState{};`.
#pragma once

#include <cstdint>

namespace leaf {

class InputStream;

// A place in the current input: a value of read_offset (carriage returns
// counted, so a valid target for seek_input) and the matching current_line.
struct TextPosition {
    int64_t offset = 0;
    int64_t line = 0;
};

// Capacities of the fixed buffers.
constexpr int line_buffer_size = 256;      // 255 bytes of a line and its terminating zero
constexpr int output_buffer_size = 65536;  // the output stream's block when not a terminal
constexpr int terminal_output_block = 512; // the block used while output is a terminal
constexpr int shell_command_size = 132;    // the last shell command, 131 bytes and a zero

struct PagerState {
    int64_t read_offset = 0;        // bytes consumed from the current input, carriage returns included
    int64_t input_size = 0;         // size of the current named file; -1 when 0 or unknown
    int16_t file_index = 0;         // index in file_names of the current file
    int16_t input_is_pipe = 0;      // the piped standard input is still to be paged
    int16_t output_redirected = 0;  // standard output is not a terminal: copy instead of paging
    int16_t verbose_prompt = 0;     // option d: the prompt carries the long hint
    int16_t page_lines = 0;         // lines per screenful
    int16_t scroll_lines = 11;      // lines shown by d and Ctrl-D
    int16_t page_lines_set = 0;     // page_lines was given (-N, z or Return with a count): kept at any size
    int16_t scroll_lines_set = 0;   // scroll_lines was given (d with a count): kept at any size
    int16_t fold_lines = 1;         // lines wider than the screen are folded (option f clears)
    int16_t formfeed_stops = 1;     // a form feed shows as ^L and ends the screenful (option l clears)
    int16_t prompt_width = 0;       // columns of the bottom line held by prompt, message or echo
    int64_t current_line = 0;       // line feeds consumed from the current input
    int16_t first_file = 1;         // the first input has not been passed yet
    int16_t formfeed_pause = 0;     // a form feed was shown: the screenful ends
    int16_t stay_at_end = 0;        // the next screenful keeps its prompt at the end of the input
    int16_t message_shown = 0;      // an error message stands in place of the prompt
    int16_t text_colours = 0;       // the text has set colours since the attributes were last reset
    int16_t wrap_pending = 0;       // the last line shown filled the width: the next character wraps
    int16_t inside_file = 0;        // a named file is being shown by the file sequence
    int16_t clear_mode = 0;         // option c, counted: clear the screen before each full page
    const char* const* file_names = nullptr;  // the file-name arguments after the options
    int16_t file_count = 0;         // entries in file_names
    int16_t have_shell_command = 0; // a previous shell command exists
    int16_t input_failed = 0;       // an input could not be paged or copied: the exit status is 1
    // The restart point is not a field: it is the innermost `catch (const Restart&)`
    // (screen/output.h) on the call stack.
    uint8_t output_buffer[output_buffer_size] = {};  // the standard-output stream's buffer
    uint8_t line_buffer[line_buffer_size] = {};      // the current display or search line
    int16_t screen_rows = 25;       // screen height, from the terminal (25 when it cannot tell)
    int16_t screen_columns = 80;    // screen width, from the terminal (80 when it cannot tell)
    InputStream* piped_input = nullptr;  // the stream on the saved standard input
    TextPosition search_mark;       // where the last search began; target of the apostrophe
    TextPosition screen_start;      // top line of the screenful on display; target of Ctrl-L
    TextPosition text_start;        // where the current input's text begins; target of Home
    int16_t swallow_newline = 0;    // the previous display line filled the width exactly
    int16_t last_command = 0;       // key of the previous command, lower-cased
    int16_t last_count = 0;         // count of the previous command, 0 for none
    int16_t repeating = 0;          // the current command is a dot repeat or an n
    int16_t last_colon_command = 0; // letter of the previous colon command
    uint8_t shell_command[shell_command_size] = {};  // the last shell command after expansion
    uint8_t last_key = 0;           // the last key read by read_count
};

extern PagerState state;

}  // namespace leaf
