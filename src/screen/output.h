// The pager's paths to the user: the buffered standard-output stream with a
// minimal formatter and the escape sequences; the direct writes to the
// console (echo, bell); the error printer on standard error; and the copy of
// an input to standard output.
#pragma once

#include <cstdint>
#include <memory>

namespace leaf {

class Reader;

// Thrown by show_error and by the line editor's cancel; caught, by const&,
// only where a restart point is established. It derives from nothing, so no
// general handler swallows it.
struct Restart {};

// Thrown when a write to standard output fails (error is its errno): nobody
// receives what the pager shows any more. Caught at the top, which ends the
// program.
struct OutputFailed {
    int error = 0;
};

// The escape sequences; none counts as columns. Clearing also homes the
// cursor, so that what follows starts at the top of the screen.
inline constexpr char clear_sequence[] = "\x1b[2J\x1b[H";
inline constexpr char erase_sequence[] = "\x1b[K";
inline constexpr char cursor_up_sequence[] = "\x1b[A";  // only for prompts wider than the screen
inline constexpr char standout_on[] = "\x1b[7m";
inline constexpr char standout_off[] = "\x1b[0m";
// The bell byte and the prompt text share one string.
inline constexpr char bell_and_prompt[] = "\a--Leaf--";

// Capacities of the stream's buffer.
constexpr int output_buffer_size = 65536;   // the block when output is not a terminal
constexpr int terminal_output_block = 512;  // the block while output is a terminal

// One argument of Output::format: a number for %d, a text for %s.
struct FormatArg {
    FormatArg(int64_t n) : number(n) {}
    FormatArg(int n) : number(n) {}
    FormatArg(const char* s) : text(s) {}
    int64_t number = 0;
    const char* text = nullptr;
};

// The standard-output stream: bytes gathered in a buffer and written to fd 1
// a block at a time or when flushed. A failed write throws OutputFailed, or
// Interrupted when the break key made a blocked write give up; either way
// the buffer is emptied first, so the stream stays consistent. Counts of
// texts stop at INT16_MAX instead of wrapping.
class Output {
public:
    Output();
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    // 512 bytes while output is a terminal (the flush points are what the user
    // sees), the whole buffer otherwise. Bytes already buffered are written
    // first.
    void set_block(bool terminal);
    // Writes the buffered bytes to fd 1.
    void flush();

    // A store into the buffer; a whole block waiting there is written out first.
    void put_char(uint8_t c) {
        if (used_ >= block_) flush();
        buffer_[used_++] = c;
    }
    // Appends the bytes before the terminating zero; returns how many.
    int16_t put_text(const char* text);
    // Appends n bytes, zero bytes included; n <= 0 writes nothing.
    void put_bytes(const uint8_t* data, int64_t n);
    // Flushes, then writes n bytes straight to fd 1 (a large block need not
    // pass through the buffer).
    void write_direct(const uint8_t* data, int64_t n);

    // Appends the text as a name is shown (control characters as ^X, DEL as
    // ^?, C1 controls as <9B> or <U+009B>), so that a file name cannot act on
    // the terminal; returns the columns it takes.
    int16_t put_visible(const char* text);
    // The same for n bytes, zero bytes included.
    int64_t put_visible_bytes(const uint8_t* data, int64_t n);
    // The value in decimal, most significant digit first; returns the count.
    // A negative value is written with a leading "-", counted.
    int16_t put_decimal(int64_t value);
    // %d, %s (written as put_visible writes it) and %% only; returns the
    // columns written. Any other byte after % takes and drops one argument; a
    // missing argument is 0 or "".
    int16_t format(const char* format, const FormatArg* args, int count);
    template <typename... Args>
    int16_t format(const char* text, Args... args) {
        const FormatArg list[] = {FormatArg(args)..., FormatArg(0)};
        return format(text, list, static_cast<int>(sizeof...(Args)));
    }

    // The bytes not yet written, for tests.
    int64_t buffered() const { return used_; }

private:
    std::unique_ptr<uint8_t[]> buffer_;
    int64_t used_ = 0;
    int64_t block_ = terminal_output_block;
};

// The bytes before the terminating zero (nullptr: 0).
int16_t text_length(const char* text);

// The byte 07h, unbuffered, on the console.
void ring_bell();
// Writes bytes directly (unbuffered) to the console: echo, a few line ends.
// That is fd 2, or the terminal keys are read from when fd 2 is not it
// (console_output_fd). The console is the only place a failure could be
// told, so it is not reported.
void write_console(const char* data, int64_t n);
void write_console(const char* text);

// The error printer: NAME ": " (both only when name is not empty, the name
// with its control characters in caret form), the system's message for the
// current errno and "\n", in one write to fd 2.
void report_error(const char* name);
// "leaf: " NAME ": " (NAME nullptr or empty: nothing) and the message on
// fd 2, as report_error writes it.
void report_problem(const char* name, const char* message);

// Copies the rest of the reader's input, byte for byte, to standard output
// (the stream is flushed first, then whole blocks are written directly); the
// reader's position is not changed.
void copy_through(Reader& reader, Output& out);

}  // namespace leaf
