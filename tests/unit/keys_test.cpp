// The key decoder over arrays of bytes: escape sequences into scan codes.
#include "commands/keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/terminal.h"

namespace leaf {
namespace {

using namespace std::string_literals;

struct ArraySource {
    std::string bytes;
    size_t next = 0;
};

int array_source(int, void* context) {
    auto* source = static_cast<ArraySource*>(context);
    if (source->next == source->bytes.size()) return key_timeout;
    return static_cast<uint8_t>(source->bytes[source->next++]);
}

struct DecodeCase {
    const char* name;
    std::string typed;
    std::vector<int> keys;
};

// Decodes each case's bytes: the keys it gives, every byte taken and
// nothing left pending.
template <size_t N>
void expect_keys(const DecodeCase (&cases)[N]) {
    for (const DecodeCase& c : cases) {
        ArraySource source{c.typed};
        KeyDecoder decoder;
        std::vector<int> keys;
        for (size_t i = 0; i < c.keys.size(); ++i)
            keys.push_back(decode_key(decoder, array_source, &source));
        EXPECT_EQ(keys, c.keys) << c.name;
        EXPECT_EQ(source.next, source.bytes.size()) << c.name << ": bytes left unread";
        EXPECT_EQ(decoder.pending, -1) << c.name;
        EXPECT_EQ(decoder.held, -1) << c.name;
    }
}

TEST(DecodeKey, SequencesBecomeScanCodes) {
    const DecodeCase cases[] = {
        {"plain", "a", {'a'}},
        {"up", "\x1b[A", {0, 0x48}},
        {"down, application mode", "\x1bOB", {0, 0x50}},
        {"left right", "\x1b[D\x1b[C", {0, 0x4b, 0, 0x4d}},
        {"home end", "\x1b[H\x1b[4~", {0, 0x47, 0, 0x4f}},
        {"page up and down", "\x1b[5~\x1b[6~", {0, 0x49, 0, 0x51}},
        {"insert delete", "\x1b[2~\x1b[3~", {0, 0x52, 0, 0x53}},
        {"F1 and F10", "\x1bOP\x1b[21~", {0, 0x3b, 0, 0x44}},
        {"Linux console F1", "\x1b[[A", {0, 0x3b}},
        {"lone escape", "\x1b", {0x1b}},
        {"escape then a key", "\x1bx", {0x1b, 'x'}},
        {"unknown sequence consumed whole", "\x1b[1;5Aq", {0, 0x00, 'q'}},
        {"paste marker consumed whole", "\x1b[200~z", {0, 0x00, 'z'}},
        {"sequence cut short", "\x1b[", {0, 0x00}},
        {"NUL is an extended key of its own", std::string("\0k", 2), {0, 0x03, 'k'}},
        {"carriage return untouched here", "\r", {'\r'}},
    };
    expect_keys(cases);
}

// What the terminal sends unasked: replies to queries and string sequences.
// Each is one unknown extended key, and the key after it is read as typed.
TEST(DecodeKey, RepliesAndStringsAreOneKey) {
    const std::string long_parameters = [] {
        std::string text;
        for (int i = 0; i < 2000; ++i) text += std::to_string(i) + ";";
        return text;
    }();
    const std::string long_payload(100000, 'p');
    const DecodeCase cases[] = {
        // CSI, to its final byte.
        {"cursor position report", "\x1b[4;2Rx", {0, 0x00, 'x'}},
        {"device attributes, private marker", "\x1b[?64;1;2cx", {0, 0x00, 'x'}},
        {"secondary attributes", "\x1b[>0;276;0cx", {0, 0x00, 'x'}},
        {"an intermediate byte", "\x1b[2 qx", {0, 0x00, 'x'}},
        {"focus in", "\x1b[Ix", {0, 0x00, 'x'}},
        {"the longest parameters", "\x1b[" + long_parameters + "Rx", {0, 0x00, 'x'}},
        {"a known key's bytes with more after them", "\x1b[5;5~x", {0, 0x00, 'x'}},
        {"ESC begins the next sequence", "\x1b[12\x1b[A", {0, 0x00, 0, 0x48}},
        {"a control byte is the next key", "\x1b[12\rx", {0, 0x00, '\r', 'x'}},
        {"CAN cancels, and goes with it", "\x1b[12\x18x", {0, 0x00, 'x'}},
        {"Linux console form cut by a control", "\x1b[[\rx", {0, 0x00, '\r', 'x'}},
        // SS3, one byte after its parameters.
        {"SS3 with a modifier", "\x1bO5Px", {0, 0x00, 'x'}},
        {"SS3 keypad", "\x1bOMx", {0, 0x00, 'x'}},
        {"SS3 cut by a control", "\x1bO\rx", {0, 0x00, '\r', 'x'}},
        {"SS3 cut short", "\x1bO", {0, 0x00}},
        // The strings, to ESC \ or BEL.
        {"DCS, version reply", "\x1bP>|tmux 3.3a\x1b\\ .", {0, 0x00, ' ', '.'}},
        {"OSC, title report", "\x1b]l!touch FILE\x1b\\x", {0, 0x00, 'x'}},
        {"OSC ended by BEL", "\x1b]11;rgb:0000/0000/0000\ax", {0, 0x00, 'x'}},
        {"APC", "\x1b_Gi=1;OK\x1b\\x", {0, 0x00, 'x'}},
        {"PM", "\x1b^private\ax", {0, 0x00, 'x'}},
        {"SOS", "\x1bXstart of string\x1b\\x", {0, 0x00, 'x'}},
        {"the longest string", "\x1b]l" + long_payload + "\x1b\\x", {0, 0x00, 'x'}},
        {"controls and NUL inside", "\x1b]a\r\n\x03\0\x18\x7f\x1b\\x"s, {0, 0x00, 'x'}},
        {"ESC inside that ends nothing", "\x1b]a\x1b]b\x1bx\x1b\\x", {0, 0x00, 'x'}},
        {"ESC before the terminator's ESC", "\x1bPa\x1b\x1b\\x", {0, 0x00, 'x'}},
        {"a string never ended", "\x1b]title", {0, 0x00}},
        // Around them, ESC keeps its meaning.
        {"ESC, then a sequence", "\x1b\x1b[A", {0x1b, 0, 0x48}},
        {"a lone terminator", "\x1b\\", {0x1b, '\\'}},
        {"ESC then a key that begins nothing", "\x1b!", {0x1b, '!'}},
    };
    expect_keys(cases);
}

// Bytes that arrive in pieces: each piece comes delay_ms after the one
// before it has been read. A wait shorter than the delay times out, and the
// time it waited is taken off the delay.
struct Piece {
    int delay_ms;
    std::string bytes;
};

struct TimedSource {
    std::vector<Piece> pieces;
    size_t piece = 0;
    size_t next = 0;
    // Every byte has been read.
    bool done() const {
        return piece == pieces.size() ||
               (piece + 1 == pieces.size() && next == pieces[piece].bytes.size());
    }
};

int timed_source(int timeout_ms, void* context) {
    auto* source = static_cast<TimedSource*>(context);
    while (!source->done()) {
        Piece& now = source->pieces[source->piece];
        if (now.delay_ms > 0) {
            if (timeout_ms >= 0 && timeout_ms < now.delay_ms) {
                now.delay_ms -= timeout_ms;
                return key_timeout;
            }
            now.delay_ms = 0;
        }
        if (source->next < now.bytes.size()) return static_cast<uint8_t>(now.bytes[source->next++]);
        ++source->piece;
        source->next = 0;
    }
    return key_timeout;
}

// Every byte of a sequence in a piece of its own: the one after ESC just
// within the wait for a sequence to begin, the others gap_ms apart.
std::vector<Piece> byte_by_byte(const std::string& sequence, int gap_ms) {
    std::vector<Piece> pieces;
    for (char c : sequence) {
        int delay = pieces.empty() ? 0 : pieces.size() == 1 ? escape_wait_ms - 1 : gap_ms;
        pieces.push_back({delay, std::string(1, c)});
    }
    return pieces;
}

TEST(DecodeKey, SplitOverReads) {
    struct SplitCase {
        const char* name;
        std::vector<Piece> pieces;
        std::vector<int> keys;
    };
    const int within = sequence_wait_ms - 1;
    const int too_late = sequence_wait_ms + 1;
    const std::string dcs = "\x1bP>|tmux 3.3a\x1b\\";
    const SplitCase cases[] = {
        {"a key, ESC and the rest apart", {{0, "\x1b"}, {escape_wait_ms - 1, "[A"}}, {0, 0x48}},
        {"a reply, byte by byte", byte_by_byte("\x1b[4;2R", within), {0, 0x00}},
        {"DCS, byte by byte", byte_by_byte(dcs + " ", within), {0, 0x00, ' '}},
        {"OSC, the terminator split", {{0, "\x1b]l!touch F\x1b"}, {within, "\\x"}}, {0, 0x00, 'x'}},
        {"SS3 apart", {{0, "\x1bO"}, {within, "P"}}, {0, 0x3b}},
        {"a long string in many pieces",
         [] {
             std::vector<Piece> pieces{{0, "\x1b]l"}};
             for (int i = 0; i < 1000; ++i) pieces.push_back({within, std::string(100, 't')});
             pieces.push_back({within, "\a."});
             return pieces;
         }(),
         {0, 0x00, '.'}},
        // The bounds: ESC alone after its wait, a sequence ended when its next
        // byte is late.
        {"ESC, then too late for a sequence", {{0, "\x1b"}, {escape_wait_ms + 1, "[A"}},
         {0x1b, '[', 'A'}},
        {"a reply stalled", {{0, "\x1b[4;"}, {too_late, "2Rx"}}, {0, 0x00, '2', 'R', 'x'}},
        {"a string stalled", {{0, "\x1b]title"}, {too_late, "x"}}, {0, 0x00, 'x'}},
    };
    for (const SplitCase& c : cases) {
        TimedSource source{c.pieces};
        KeyDecoder decoder;
        std::vector<int> keys;
        for (size_t i = 0; i < c.keys.size(); ++i)
            keys.push_back(decode_key(decoder, timed_source, &source));
        EXPECT_EQ(keys, c.keys) << c.name;
        EXPECT_TRUE(source.done()) << c.name << ": bytes left unread";
        EXPECT_EQ(decoder.pending, -1) << c.name;
        EXPECT_EQ(decoder.held, -1) << c.name;
    }
}

TEST(DecodeKey, WithinAWaitForTheFirstByte) {
    TimedSource source{{{0, "a\x1b[A"}, {50, "b"}}};
    KeyDecoder decoder;
    EXPECT_EQ(decode_key_within(decoder, timed_source, &source, 0), 'a');
    EXPECT_EQ(decode_key_within(decoder, timed_source, &source, 0), 0);
    EXPECT_EQ(decode_key_within(decoder, timed_source, &source, 0), 0x48)
        << "a scan code is there with its 0";
    EXPECT_EQ(decode_key_within(decoder, timed_source, &source, 0), -1) << "b is not there yet";
    EXPECT_EQ(decode_key_within(decoder, timed_source, &source, 49), -1);
    EXPECT_EQ(decode_key_within(decoder, timed_source, &source, 1), 'b');
    EXPECT_TRUE(source.done());
}

// A window change arrives from the console as a value of its own: it becomes
// an extended key that no terminal sends, and a timeout before it is waited
// through as before.
TEST(DecodeKey, WindowChangeIsAnExtendedKeyOfItsOwn) {
    struct Source {
        std::vector<int> values;
        size_t next = 0;
    } source{{key_timeout, window_changed, 'a', window_changed}};
    auto read = [](int, void* context) {
        auto* s = static_cast<Source*>(context);
        return s->next < s->values.size() ? s->values[s->next++] : key_timeout;
    };
    KeyDecoder decoder;
    std::vector<int> keys;
    for (int i = 0; i < 5; ++i) keys.push_back(decode_key(decoder, read, &source));
    EXPECT_EQ(keys, (std::vector<int>{0, scan_window_changed, 'a', 0, scan_window_changed}));
    EXPECT_EQ(key_window_changed, extended_bit | scan_window_changed);
    // No key of the table has its scan code.
    for (const char* sequence : {"\x1b[A", "\x1bOP", "\x1b[21~", "\x1b[[E"}) {
        ArraySource bytes{sequence};
        KeyDecoder d;
        EXPECT_EQ(decode_key(d, array_source, &bytes), 0);
        EXPECT_NE(decode_key(d, array_source, &bytes), scan_window_changed) << sequence + 1;
    }
}

}  // namespace
}  // namespace leaf
