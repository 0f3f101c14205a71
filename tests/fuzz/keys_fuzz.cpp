// The key decoder over a stream of typed keys mixed with the sequences a
// terminal sends on its own, cut into pieces with pauses at random.
//
// Input: a list of items, each a kind byte, a gap byte (the pause before the
// item), a split byte (bit i % 8 set: a pause before the item's byte i, for
// i >= 1, scaled from the next input byte), a choice byte and the item's
// own bytes:
//   typed:   an ASCII byte (ESC and NUL included)
//   utf8:    a whole UTF-8 character, 2 to 4 bytes, as typed
//   csi:     ESC [ or 9Bh, parameters, intermediates, a final byte
//   linux:   ESC [ [ and a letter
//   ss3:     ESC O or 8Fh, parameters, a final byte
//   string:  DCS, OSC, APC, PM or SOS in either form, a payload, and
//            ESC \, BEL or 9Ch
//   mouse:   ESC [ M or 9Bh M and three bytes from 20h up
//   paste:   ESC [ 200 ~ or 9Bh 200 ~, any text, ESC [ 201 ~ or 9Bh 201 ~
//   c1:      another C1 byte on its own
// Inside a sequence every pause is shorter than the wait for that byte (after
// ESC: escape_wait_ms for O, sequence_wait_ms for [ and the strings'
// introducers; string_wait_ms inside strings and pastes; sequence_wait_ms
// elsewhere). Between items any pause, but a typed ESC before a byte that
// could begin a sequence is followed by one longer than sequence_wait_ms.
//
// The keys decoded must be exactly: every typed key in order (NUL as 0 and
// 03h), and each sequence as a 0 and one scan code, which is scan_paste for a
// paste (with the paste's first line kept beside it) and nothing that only
// the console gives (quit, window change) for the others. So no byte of a
// sequence reaches the command reader, and none of a typed key is lost.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "commands/keys.h"
#include "platform/terminal.h"

namespace {

using leaf::escape_wait_ms;
using leaf::sequence_wait_ms;
using leaf::string_wait_ms;

// The fuzzer's bytes, read in order; 0 once they are used up.
class Bytes {
public:
    Bytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool left() const { return next_ < size_; }
    uint8_t take() { return next_ < size_ ? data_[next_++] : 0; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t next_ = 0;
};

// One byte of the stream, and how long after the byte before it was read it
// arrives.
struct Arrival {
    int delay_ms;
    uint8_t byte;
};

// What the decoder must give for an item: the typed bytes as keys, or one
// sequence.
struct Expected {
    enum class Kind { typed, sequence, paste } kind;
    std::string bytes;  // typed: the keys; paste: the text kept
    std::string item;   // the item's bytes, for the report
};

struct Stream {
    std::vector<Arrival> arrivals;
    std::vector<Expected> expected;
};

[[noreturn]] void fail(const char* what, const Stream& stream, const std::vector<int>& keys) {
    std::fprintf(stderr, "keys: %s\nitems:\n", what);
    for (const Expected& e : stream.expected) {
        std::fprintf(stderr, "  %s:", e.kind == Expected::Kind::typed      ? "typed"
                                      : e.kind == Expected::Kind::sequence ? "sequence"
                                                                           : "paste");
        for (unsigned char c : e.item) std::fprintf(stderr, " %02x", c);
        std::fprintf(stderr, "\n");
    }
    std::fprintf(stderr, "keys:");
    for (int k : keys) std::fprintf(stderr, " %02x", k);
    std::fprintf(stderr, "\n");
    std::abort();
}

// The UTF-8 rule the decoder follows: after a lead byte C2h-F4h, its
// continuation bytes 80h-BFh are text; every other byte sets what it
// announces itself. True for a byte that continues a character.
bool continues(int& wanted, uint8_t c) {
    if (wanted > 0 && c >= 0x80 && c <= 0xbf) {
        --wanted;
        return true;
    }
    wanted = c >= 0xc2 && c <= 0xdf ? 1 : c >= 0xe0 && c <= 0xef ? 2 : c >= 0xf0 && c <= 0xf4 ? 3 : 0;
    return false;
}

// The bytes of one item with their pauses. The first byte's pause is the
// gap before the item, which the caller sets.
class ItemWriter {
public:
    ItemWriter(Bytes& in, uint8_t splits) : in_(in), splits_(splits) {}

    // The next byte of the item; the pause before it is shorter than
    // limit_ms (0: none).
    void put(uint8_t byte, int limit_ms) {
        int delay = 0;
        if (!arrivals_.empty() && limit_ms > 0 && (splits_ >> (arrivals_.size() % 8) & 1))
            delay = in_.take() * (limit_ms - 1) / 255;
        arrivals_.push_back({delay, byte});
        bytes_ += static_cast<char>(byte);
    }
    void put(const std::string& text, int limit_ms) {
        for (unsigned char c : text) put(c, limit_ms);
    }
    const std::string& bytes() const { return bytes_; }
    std::vector<Arrival>& arrivals() { return arrivals_; }

private:
    Bytes& in_;
    uint8_t splits_;
    std::vector<Arrival> arrivals_;
    std::string bytes_;
};

constexpr uint8_t esc = 0x1b;

// The byte after ESC that introduces a sequence, and the longest pause
// before it that still lets it do so.
int introducer_limit(uint8_t c) {
    if (c == 'O') return escape_wait_ms;
    if (c == '[' || c == 'P' || c == ']' || c == '_' || c == '^' || c == 'X') return sequence_wait_ms;
    return 0;
}

void put_introducer(ItemWriter& w, bool eight_bit, uint8_t c1, uint8_t after_escape) {
    if (eight_bit) {
        w.put(c1, 0);
    } else {
        w.put(esc, 0);
        w.put(after_escape, introducer_limit(after_escape));
    }
}

// A payload of up to 63 bytes of any value, with every byte that would end
// the string early turned into 'x'; wanted is left as the UTF-8 rule leaves
// it after the payload.
std::string string_payload(Bytes& in, int& wanted) {
    std::string payload;
    const int length = in.take() % 64;
    bool after_escape = false;
    wanted = 0;
    for (int i = 0; i < length; ++i) {
        uint8_t c = in.take();
        int probe = wanted;
        const bool in_character = continues(probe, c);
        if (c == 0x07 || (after_escape && c == '\\') || (c == 0x9c && !in_character)) c = 'x';
        continues(wanted, c);
        after_escape = c == esc;
        payload += static_cast<char>(c);
    }
    return payload;
}

// Paste text of up to 255 bytes of any value, in which no end mark stands;
// wanted as the UTF-8 rule leaves it after the text.
std::string paste_text(Bytes& in, int& wanted) {
    std::string text;
    const int length = in.take();
    for (int i = 0; i < length; ++i) text += static_cast<char>(in.take());
    wanted = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const bool in_character = continues(wanted, static_cast<uint8_t>(text[i]));
        if ((text.compare(i, 6, "\x1b[201~") == 0) ||
            (!in_character && text.compare(i, 5, "\x9b" "201~") == 0))
            text[i + (text[i] == esc ? 5 : 4)] = 'x';
    }
    return text;
}

std::string first_line(const std::string& text) {
    std::string line = text.substr(0, text.find_first_of("\r\n"));
    if (line.size() > leaf::paste_capacity) line.resize(leaf::paste_capacity);
    return line;
}

// Reads one item from the input and adds it to the stream.
void add_item(Bytes& in, Stream& stream, bool after_typed_escape) {
    const uint8_t kind = in.take() % 10;
    int gap = in.take() * 20;  // up to 5.1 s
    ItemWriter w(in, in.take());
    Expected expected{Expected::Kind::sequence, "", ""};
    const uint8_t choice = in.take();
    const bool eight_bit = choice & 1;
    switch (kind) {
    case 0:
    case 1: {  // a typed ASCII byte
        const uint8_t c = choice & 0x7f;
        w.put(c, 0);
        expected.kind = Expected::Kind::typed;
        expected.bytes = c == 0 ? std::string("\0\x03", 2) : std::string(1, static_cast<char>(c));
        break;
    }
    case 2: {  // a whole UTF-8 character
        const uint32_t pick = in.take() | in.take() << 8 | in.take() << 16;
        std::string text;
        if (choice % 3 == 0) {
            const uint32_t cp = 0x80 + pick % (0x800 - 0x80);
            text = {static_cast<char>(0xc0 | cp >> 6), static_cast<char>(0x80 | (cp & 0x3f))};
        } else if (choice % 3 == 1) {
            uint32_t cp = 0x800 + pick % (0x10000 - 0x800);
            if (cp >= 0xd800 && cp <= 0xdfff) cp -= 0x800;
            text = {static_cast<char>(0xe0 | cp >> 12), static_cast<char>(0x80 | (cp >> 6 & 0x3f)),
                    static_cast<char>(0x80 | (cp & 0x3f))};
        } else {
            const uint32_t cp = 0x10000 + pick % (0x110000 - 0x10000);
            text = {static_cast<char>(0xf0 | cp >> 18), static_cast<char>(0x80 | (cp >> 12 & 0x3f)),
                    static_cast<char>(0x80 | (cp >> 6 & 0x3f)), static_cast<char>(0x80 | (cp & 0x3f))};
        }
        // A character's bytes are not timed: any pause between them.
        w.put(static_cast<uint8_t>(text[0]), 0);
        for (size_t i = 1; i < text.size(); ++i) w.put(static_cast<uint8_t>(text[i]), 60000);
        expected.kind = Expected::Kind::typed;
        expected.bytes = text;
        break;
    }
    case 3: {  // CSI
        put_introducer(w, eight_bit, 0x9b, '[');
        const int parameters = choice >> 1 & 7;
        const int intermediates = choice >> 4 & 3;
        std::string body;
        for (int i = 0; i < parameters; ++i) body += static_cast<char>(0x30 + in.take() % 16);
        for (int i = 0; i < intermediates; ++i) body += static_cast<char>(0x20 + in.take() % 16);
        uint8_t final_byte = static_cast<uint8_t>(0x40 + in.take() % 63);
        // Not the forms that read on: ESC [ [, ESC [ M, a paste.
        if (body.empty() && (final_byte == '[' || final_byte == 'M')) final_byte = 'A';
        if (body == "200" && final_byte == '~') final_byte = '}';
        w.put(body, sequence_wait_ms);
        w.put(final_byte, sequence_wait_ms);
        break;
    }
    case 4: {  // the Linux console's function keys
        put_introducer(w, false, 0, '[');
        w.put('[', sequence_wait_ms);
        w.put(static_cast<uint8_t>('A' + choice % 5), sequence_wait_ms);
        break;
    }
    case 5: {  // SS3
        put_introducer(w, eight_bit, 0x8f, 'O');
        const int parameters = choice >> 1 & 3;
        for (int i = 0; i < parameters; ++i) w.put(static_cast<uint8_t>(0x30 + in.take() % 16), sequence_wait_ms);
        uint8_t final_byte = static_cast<uint8_t>(0x20 + in.take() % 95);
        if (final_byte >= 0x30 && final_byte <= 0x3f) final_byte = 'P';
        w.put(final_byte, sequence_wait_ms);
        break;
    }
    case 6: {  // a string
        static constexpr uint8_t seven[] = {'P', ']', '_', '^', 'X'};
        static constexpr uint8_t eight[] = {0x90, 0x9d, 0x9f, 0x9e, 0x98};
        const int which = (choice >> 1) % 5;
        put_introducer(w, eight_bit, eight[which], seven[which]);
        int wanted = 0;
        w.put(string_payload(in, wanted), string_wait_ms);
        int end = (choice >> 4) % 3;
        if (end == 2 && wanted > 0) end = 1;  // 9Ch would continue the character
        if (end == 0) {
            w.put(esc, string_wait_ms);
            w.put('\\', string_wait_ms);
        } else {
            w.put(end == 1 ? 0x07 : 0x9c, string_wait_ms);
        }
        break;
    }
    case 7: {  // an X10 mouse report
        put_introducer(w, eight_bit, 0x9b, '[');
        w.put('M', sequence_wait_ms);
        for (int i = 0; i < 3; ++i) w.put(static_cast<uint8_t>(0x20 + in.take() % 224), sequence_wait_ms);
        break;
    }
    case 8: {  // a paste
        put_introducer(w, eight_bit, 0x9b, '[');
        w.put("200~", sequence_wait_ms);
        int wanted = 0;
        const std::string text = paste_text(in, wanted);
        w.put(text, string_wait_ms);
        const bool eight_bit_end = (choice & 2) && wanted == 0;
        w.put(eight_bit_end ? "\x9b" "201~" : "\x1b[201~", string_wait_ms);
        expected.kind = Expected::Kind::paste;
        expected.bytes = first_line(text);
        break;
    }
    default: {  // a C1 control of its own
        static constexpr uint8_t introducers[] = {0x8f, 0x90, 0x98, 0x9b, 0x9d, 0x9e, 0x9f};
        uint8_t c = static_cast<uint8_t>(0x80 + choice % 32);
        for (uint8_t i : introducers)
            if (c == i) c = 0x9c;
        w.put(c, 0);
        break;
    }
    }
    // A typed ESC before a byte that could begin a sequence is alone only
    // after the longest wait for one.
    std::vector<Arrival>& arrivals = w.arrivals();
    const uint8_t first = arrivals.front().byte;
    if (after_typed_escape && introducer_limit(first) > 0) gap += sequence_wait_ms + 1;
    arrivals.front().delay_ms = gap;
    stream.arrivals.insert(stream.arrivals.end(), arrivals.begin(), arrivals.end());
    expected.item = w.bytes();
    stream.expected.push_back(expected);
}

struct Source {
    const Stream* stream;
    size_t next = 0;
    int waited_ms = 0;  // of the next byte's delay, in waits that timed out
};

// A wait shorter than what is left of the next byte's delay times out; the
// time it waited is taken off the delay.
int timed_source(int timeout_ms, void* context) {
    auto* source = static_cast<Source*>(context);
    const std::vector<Arrival>& arrivals = source->stream->arrivals;
    if (source->next == arrivals.size()) return leaf::key_timeout;
    const int left = arrivals[source->next].delay_ms - source->waited_ms;
    if (timeout_ms >= 0 && timeout_ms < left) {
        source->waited_ms += timeout_ms;
        return leaf::key_timeout;
    }
    source->waited_ms = 0;
    return arrivals[source->next++].byte;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Bytes in(data, size);
    Stream stream;
    bool after_typed_escape = false;
    while (in.left() && stream.expected.size() < 200) {
        add_item(in, stream, after_typed_escape);
        const Expected& last = stream.expected.back();
        after_typed_escape = last.kind == Expected::Kind::typed && last.bytes == "\x1b";
    }

    leaf::KeyDecoder decoder;
    Source source{&stream};
    std::vector<int> keys;
    auto next_key = [&] {
        int key = leaf::decode_key_within(decoder, timed_source, &source, -1);
        if (key >= 0) keys.push_back(key);
        return key;
    };
    for (const Expected& e : stream.expected) {
        if (e.kind == Expected::Kind::typed) {
            for (unsigned char c : e.bytes)
                if (next_key() != c) fail("a typed key is not what was typed", stream, keys);
            continue;
        }
        if (next_key() != 0) fail("a sequence does not begin with 0", stream, keys);
        const int scan = next_key();
        if (e.kind == Expected::Kind::paste) {
            if (scan != leaf::scan_paste) fail("a paste is not the paste key", stream, keys);
            if (std::string(decoder.paste.begin(), decoder.paste.end()) != e.bytes)
                fail("the paste's text is not its first line", stream, keys);
        } else if (scan < 0 || scan == leaf::scan_paste || scan == leaf::scan_quit ||
                   scan == leaf::scan_window_changed) {
            fail("a sequence gives a key it cannot", stream, keys);
        }
    }
    if (next_key() >= 0) fail("keys after the last item", stream, keys);
    if (source.next != stream.arrivals.size()) fail("bytes left unread", stream, keys);
    if (decoder.pending != -1 || decoder.held != -1) fail("a key left in the decoder", stream, keys);
    return 0;
}
