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
// Echoes a typed byte on the console (as write_error writes), a control
// character in its caret form; columns is what it adds to the line.
void echo_char(uint8_t c, int64_t columns);
// Moves the cursor back over columns of echo.
void unecho(int64_t columns);
// The line typed is done with: a line end on the console and the bottom
// line is left to what comes next.
void end_prompt_line();
// The orderly quit: erase the prompt and flush, or a line feed on the
// console; then status 0 at once (1 when an input could not be paged). Also
// the break key's handler: it comes down to write,
// tcsetattr and _exit.
[[noreturn]] void quit_pager();

}  // namespace leaf
