// The bottom line: the standout prompt, messages, echoed input and the error
// display with its restart point. prompt_width, the columns of the line that
// hold something not yet erased, is kept here and nowhere else.
#pragma once

#include <cstdint>

#include "screen/screen.h"

namespace leaf {

// What the prompt says besides "--Leaf--".
struct PromptText {
    const char* next_file = nullptr;  // "(Next file: NAME)", or
    const char* note = nullptr;       // "(NOTE)": where the pager stands, or
    int64_t percent = -1;             // "(N%)" when not negative
    bool verbose = false;             // the long hint after it
};

// Draws the prompt on the bottom line, flushed.
void show_prompt(Screen& screen, const PromptText& text);

// Erases the rest of the bottom line from the column (0: the cursor may be
// anywhere on it); writes nothing when prompt_width is 0.
void erase_from(Screen& screen, int16_t column);
void erase_prompt(Screen& screen);
// After the window changed size: the row the cursor stands on is erased, and
// nothing above it, since how a prompt wider than the old width stands now
// depends on whether the terminal has rewrapped it.
void erase_cursor_row(Screen& screen);

// The message in standout on the prompt line, in place of the prompt,
// flushed; prompt_width := its length.
void show_message(Screen& screen, const char* message);
// show_message, then message_shown raised and Restart thrown.
[[noreturn]] void show_error(Screen& screen, const char* message);

// Replaces what the bottom line holds with the formatted text (as
// Output::format writes it), flushed.
template <typename... Args>
void show_on_prompt_line(Screen& screen, const char* format, Args... args) {
    erase_prompt(screen);
    screen.prompt_width = screen.out.format(format, args...);
    screen.out.flush();
}
// Adds the formatted text to what the bottom line holds.
template <typename... Args>
void add_to_prompt_line(Screen& screen, const char* format, Args... args) {
    screen.prompt_width =
        static_cast<int16_t>(screen.prompt_width + screen.out.format(format, args...));
}
// The bottom line holds a line being typed: the prompt character alone
// (written over whatever stood there), flushed.
void begin_prompt_line(Screen& screen, uint8_t prompt_character);
// The line being typed is abandoned for a fresh one: the prompt character
// alone on an erased line, flushed.
void restart_prompt_line(Screen& screen, uint8_t prompt_character);
// Echoes on the console (as write_console writes) the complete characters of
// text[from, n), shown as a name is (control characters in caret form); they
// add their columns to the line. Returns where the echo stopped: n, or the
// start of a UTF-8 character still waiting for its last bytes, which is
// echoed once it is whole.
int64_t echo_typed(Screen& screen, const uint8_t* text, int64_t from, int64_t n);
// Moves the cursor back over columns of echo.
void unecho(Screen& screen, int64_t columns);
// The line typed is done with: a line end on the console and the bottom
// line is left to what comes next.
void end_prompt_line(Screen& screen);

// Hands the platform what a signal that ends the pager while it waits for
// the key it is about to read writes first (the erase of what the bottom
// line holds) and, for the break key, the status it ends with.
void prepare_exit_erase(const Screen& screen, int status);
// The last bytes of a quit: the prompt erased (flushed), or a line end on
// the console when none stands; the colours the text set ended too. What is
// still buffered but not yet written of a screenful is not written then.
void write_quit(Screen& screen);

}  // namespace leaf
