#include "screen/output.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "input/reader.h"
#include "platform/system.h"
#include "platform/terminal.h"
#include "screen/columns.h"

namespace leaf {

namespace {

int16_t clamp_count(int64_t n) { return n > INT16_MAX ? INT16_MAX : static_cast<int16_t>(n); }

// prefix, NAME ": " (the name only when not empty, its control characters
// in caret form), the message and "\n", in one write to fd 2, so that the
// line never mixes with other output.
void write_report(const char* prefix, const char* name, const char* message) {
    char line[4096 + 256];
    size_t used = 0;
    auto append = [&](const char* text, size_t n) {
        if (n > sizeof line - 1 - used) n = sizeof line - 1 - used;
        std::memcpy(line + used, text, n);
        used += n;
    };
    append(prefix, std::strlen(prefix));
    if (name && *name) {
        // A name can hold any byte; its control characters would act on the
        // terminal (clear it, leave it in reverse video).
        show_name(reinterpret_cast<const uint8_t*>(name), static_cast<int64_t>(std::strlen(name)),
                  [&](const char* bytes, int64_t n) { append(bytes, static_cast<size_t>(n)); });
        append(": ", 2);
    }
    append(message, std::strlen(message));
    line[used++] = '\n';
    write_fd(error_fd, line, used);
}

// A write to fd 1 that failed: the break key gave up a blocked write, or
// nobody receives what the pager shows any more.
void write_stdout(const uint8_t* data, int64_t n) {
    if (n <= 0 || write_fd(output_fd, data, static_cast<size_t>(n))) return;
    if (errno == EINTR && break_requested()) throw Interrupted{};
    throw OutputFailed{errno};
}

}  // namespace

Output::Output() : buffer_(std::make_unique_for_overwrite<uint8_t[]>(output_buffer_size)) {}

void Output::set_block(bool terminal) {
    flush();
    block_ = terminal ? terminal_output_block : output_buffer_size;
}

void Output::flush() {
    int64_t n = used_;
    // Emptied before the write, so that a failure that ends the program
    // leaves a consistent stream behind.
    used_ = 0;
    write_stdout(buffer_.get(), n);
}

int16_t Output::put_text(const char* text) {
    if (!text) return 0;
    size_t n = std::strlen(text);
    put_bytes(reinterpret_cast<const uint8_t*>(text), static_cast<int64_t>(n));
    return clamp_count(static_cast<int64_t>(n));
}

void Output::put_bytes(const uint8_t* data, int64_t n) {
    while (n > 0) {
        if (used_ >= block_) flush();
        int64_t room = block_ - used_;
        int64_t k = n < room ? n : room;
        std::memcpy(buffer_.get() + used_, data, static_cast<size_t>(k));
        used_ += k;
        data += k;
        n -= k;
    }
}

void Output::write_direct(const uint8_t* data, int64_t n) {
    flush();
    write_stdout(data, n);
}

int64_t Output::put_visible_bytes(const uint8_t* data, int64_t n) {
    return show_name(data, n, [this](const char* bytes, int64_t k) {
        put_bytes(reinterpret_cast<const uint8_t*>(bytes), k);
    });
}

int16_t Output::put_visible(const char* text) {
    if (!text) return 0;
    return clamp_count(put_visible_bytes(reinterpret_cast<const uint8_t*>(text),
                                         static_cast<int64_t>(std::strlen(text))));
}

int16_t text_length(const char* text) {
    return text ? clamp_count(static_cast<int64_t>(std::strlen(text))) : 0;
}

int16_t Output::format(const char* format, const FormatArg* args, int count) {
    int64_t written = 0;
    int next = 0;
    // A format asking for more arguments than were given gets 0 and "".
    auto take = [&]() -> FormatArg {
        return next < count ? args[next++] : FormatArg(0);
    };
    for (const char* p = format; p && *p; ++p) {
        if (*p != '%') {
            // The formats are the program's own texts, a column a byte.
            put_char(static_cast<uint8_t>(*p));
            ++written;
            continue;
        }
        ++p;
        if (*p == 'd') {
            written += put_decimal(take().number);
        } else if (*p == 's') {
            // The texts are file names and commands: no byte of theirs may
            // act on the terminal.
            written += put_visible(take().text);
        } else if (*p == '%') {
            put_char('%');
            ++written;
        } else if (*p == '\0') {
            break;
        } else {
            take();
        }
    }
    return clamp_count(written);
}

int16_t Output::put_decimal(int64_t value) {
    // Magnitude in unsigned arithmetic, so that INT64_MIN has one too.
    uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    uint8_t text[21];  // a sign and the 20 digits of 2^64 - 1
    int start = sizeof text;
    do {
        text[--start] = static_cast<uint8_t>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) text[--start] = '-';
    int16_t n = static_cast<int16_t>(sizeof text - start);
    put_bytes(text + start, n);
    return n;
}

void ring_bell() { write_console(bell_and_prompt, 1); }

void write_console(const char* data, int64_t n) {
    if (n > 0) write_fd(console_output_fd(), data, static_cast<size_t>(n));
}

void write_console(const char* text) {
    if (text) write_console(text, static_cast<int64_t>(std::strlen(text)));
}

void report_error(const char* name) {
    // Taken first: nothing below may change errno before it is read.
    write_report("", name, error_text());
}

void report_problem(const char* name, const char* message) {
    write_report("leaf: ", name, message);
}


namespace {

// Past the stream's buffer the copy reads blocks larger than the stream's:
// on a large file, each read's own cost outweighs the bytes it moves at
// 64 KiB.
constexpr size_t copy_block_size = 256 * 1024;

}  // namespace

void copy_through(Reader& reader, Output& out) {
    InputStream& stream = reader.stream();
    while (stream.has_pushback()) out.put_char(static_cast<uint8_t>(stream.get()));
    if (stream.buffered_count() > 0) {
        out.write_direct(stream.buffered(), stream.buffered_count());
        stream.consume(stream.buffered_count());
    }
    // Each block is written before the next read, so that a read that fails
    // leaves everything before it in the copy.
    const auto block = std::make_unique_for_overwrite<uint8_t[]>(copy_block_size);
    for (;;) {
        const int64_t got = stream.read_unbuffered(block.get(), static_cast<int64_t>(copy_block_size));
        if (got <= 0) return;
        out.write_direct(block.get(), got);
    }
}

}  // namespace leaf
