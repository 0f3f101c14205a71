// The pager's only path to the screen: the buffered standard-output stream,
// a minimal formatter, the escape sequences, the bell and the direct writes
// to the console, and the copy of an input to standard output.
#pragma once

#include <cstdint>

#include "startup/pager_state.h"

namespace leaf {

class InputStream;

// Thrown by show_error and by the line editor's cancel; caught, by const&,
// only where a restart point is established. It derives from nothing, so no
// general handler swallows it.
struct Restart {};

// The escape sequences; none counts in prompt_width. Clearing also homes
// the cursor, so that what follows starts at the top of the screen.
inline constexpr char clear_sequence[] = "\x1b[2J\x1b[H";
inline constexpr char erase_sequence[] = "\x1b[K";
inline constexpr char cursor_up_sequence[] = "\x1b[A";  // only for prompts wider than the screen
inline constexpr char standout_on[] = "\x1b[7m";
inline constexpr char standout_off[] = "\x1b[0m";
// The bell byte and the prompt text share one string.
inline constexpr char bell_and_prompt[] = "\a--Leaf--";

// One argument of format_message: a number for %d, a text for %s.
struct FormatArg {
    FormatArg(int64_t n) : number(n) {}
    FormatArg(int n) : number(n) {}
    FormatArg(const char* s) : text(s) {}
    int64_t number = 0;
    const char* text = nullptr;
};

// Chooses the stream's block: 512 bytes while output is a terminal (the flush
// points are what the user sees), the whole buffer otherwise. Bytes already
// buffered are written first.
void set_output_block(bool terminal);

// Writes the buffered bytes to fd 1. A failed write ends the program with
// status 1: "leaf: write error: " and the system's message on fd 2, or
// silently when the reader of a pipe has gone (EPIPE).
void flush_output();

// The standard-output stream over state.output_buffer: the bytes in use and
// the size of a block (the buffer is written out when a byte arrives while a
// whole block is held). A test resets it with `output_stream = OutputStream{};`
// beside `state = PagerState{};`.
struct OutputStream {
    int64_t used = 0;
    int64_t block = terminal_output_block;
};
inline OutputStream output_stream;

// A store into the buffer; a whole block waiting there is written out first.
inline void put_char(uint8_t c) {
    if (output_stream.used >= output_stream.block) flush_output();
    state.output_buffer[output_stream.used++] = c;
}
// Appends the bytes before the terminating zero; returns how many.
int16_t put_text(const char* text);
// Appends n bytes, zero bytes included; n <= 0 writes nothing.
void put_bytes(const uint8_t* data, int64_t n);
// Flushes the stream, then writes n bytes straight to fd 1 (a large block
// need not pass through the buffer). Failures end the program as in
// flush_output.
void write_output(const uint8_t* data, int64_t n);
// Counts of texts, here and in put_text, put_visible and format_message,
// stop at INT16_MAX instead of wrapping.

// Appends the text as a name is shown (control characters as ^X, DEL as ^?,
// C1 controls as <9B> or <U+009B>), so that a file name cannot act on the
// terminal; returns the columns it takes.
int16_t put_visible(const char* text);
// The same for n bytes, zero bytes included.
int64_t put_visible_bytes(const uint8_t* data, int64_t n);
// The bytes before the terminating zero (nullptr: 0).
int16_t text_length(const char* text);
// %d, %s (written as put_visible writes it) and %% only; returns the columns
// written. Any other byte after % takes and drops one argument; a missing
// argument is 0 or "".
int16_t format_message(const char* format, const FormatArg* args, int count);
template <typename... Args>
int16_t format_message(const char* format, Args... args) {
    const FormatArg list[] = {FormatArg(args)..., FormatArg(0)};
    return format_message(format, list, static_cast<int>(sizeof...(Args)));
}
// The value in decimal, most significant digit first; returns the count.
// A negative value is written with a leading "-", counted.
int16_t put_decimal(int64_t value);

// ESC [0m when the text has set colours since the last time (text_colours),
// so that nothing drawn after it (the prompt, a message, the line typed, the
// shell's next line) takes them on.
void end_text_colours();

// ESC [2J ESC [H then "\r"; prompt_width := 0.
void clear_screen();
// The byte 07h, unbuffered, on the console (as write_error).
void ring_bell();
// Writes bytes directly (unbuffered) to the console: echo, a few line ends.
// That is fd 2, or the terminal keys are read from when fd 2 is not it
// (console_output_fd). The console is the only place a failure could be
// told, so it is not reported.
void write_error(const char* data, int64_t n);
void write_error(const char* text);

// The error printer: NAME ": " (both only when name is not empty, the name
// with its control characters in caret form), the system's message for the
// current errno and "\n", in one write to fd 2.
void report_error(const char* name);
// "leaf: " NAME ": " (NAME nullptr or empty: nothing) and the message on
// fd 2, as report_error writes it.
void report_problem(const char* name, const char* message);

// Copies the rest of the stream, byte for byte, to standard output (the
// output stream is flushed first, then whole blocks are written directly);
// read_offset and current_line are not changed.
void copy_through(InputStream& stream);

}  // namespace leaf
