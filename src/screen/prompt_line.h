// The bottom line: the standout prompt, messages, echoed input and the
// error display with its restart point. prompt_width, the columns of the
// line that hold something not yet erased, is kept here and nowhere else.
#pragma once

#include <cstdint>

#include "screen/output.h"

namespace leaf {

// Draws the prompt on the bottom line; next_file names the file to come, or
// nullptr for the percentage.
void show_prompt(const char* next_file);

// Erases the rest of the bottom line from the column (0: the cursor may be
// anywhere on it); writes nothing when prompt_width is 0.
void erase_from(int16_t column);
void erase_prompt();
// After the window changed size: the row the cursor stands on is erased, and
// nothing above it, since how a prompt wider than the old width stands now
// depends on whether the terminal has rewrapped it.
void erase_cursor_row();

// The message in standout on the prompt line, in place of the prompt,
// flushed; prompt_width := its length.
void show_message(const char* message);
// show_message, then message_shown raised and Restart thrown.
[[noreturn]] void show_error(const char* message);

// Replaces what the bottom line holds with the formatted text (as
// format_message writes it), flushed.
template <typename... Args>
void show_on_prompt_line(const char* format, Args... args) {
    erase_prompt();
    state.prompt_width = format_message(format, args...);
    flush_output();
}
// Adds the formatted text to what the bottom line holds.
template <typename... Args>
void add_to_prompt_line(const char* format, Args... args) {
    state.prompt_width = static_cast<int16_t>(state.prompt_width + format_message(format, args...));
}
// The bottom line holds a line being typed: the prompt character alone
// (written over whatever stood there), flushed.
void begin_prompt_line(uint8_t prompt_character);
// The line being typed is abandoned for a fresh one: the prompt character
// alone on an erased line, flushed.
void restart_prompt_line(uint8_t prompt_character);
// Echoes on the console (as write_error writes) the complete characters of text[from, n), shown as a name
// is (control characters in caret form); they add their columns to the line.
// Returns where the echo stopped: n, or the start of a UTF-8 character still
// waiting for its last bytes, which is echoed once it is whole.
int64_t echo_typed(const uint8_t* text, int64_t from, int64_t n);
// Moves the cursor back over columns of echo.
void unecho(int64_t columns);
// The line typed is done with: a line end on the console and the bottom
// line is left to what comes next.
void end_prompt_line();
// Hands the platform the erase of what the bottom line holds, for a signal
// that ends the pager while it waits for the key it is about to read.
void prepare_exit_erase();
// The orderly quit: erase the prompt and flush, or a line feed on the
// console; then status 0 at once (1 when an input could not be paged). Also
// the break key's handler: it comes down to write,
// tcsetattr and _exit.
[[noreturn]] void quit_pager();

}  // namespace leaf
