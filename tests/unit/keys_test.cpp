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
        {"a paste's end mark on its own is no paste", "\x1b[201~z", {0, 0x00, 'z'}},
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

// 8-bit introducers begin the same sequences as their ESC forms, and 9Ch
// ends every string. A byte 80h-9Fh is C1 only when it stands on its own:
// as a continuation byte of UTF-8 it is text, even inside a string.
TEST(DecodeKey, C1BytesStandingOnTheirOwn) {
    const DecodeCase cases[] = {
        {"CSI: a key of the table", "\x9b" "A", {0, 0x48}},
        {"CSI: a reply", "\x9b" "4;2Rx", {0, 0x00, 'x'}},
        {"SS3: F1", "\x8fP", {0, 0x3b}},
        {"OSC ended by 9Ch", "\x9dldb=\x9c=", {0, 0x00, '='}},
        {"OSC ended by BEL", "\x9dldb=\a=", {0, 0x00, '='}},
        {"DCS, APC, PM, SOS", "\x90q\x9c\x9fq\x9c\x9eq\x9c\x98q\x9cx",
         {0, 0x00, 0, 0x00, 0, 0x00, 0, 0x00, 'x'}},
        {"ESC ] ended by 9Ch", "\x1b]ldb=\x9c=", {0, 0x00, '='}},
        {"ESC P ended by 9Ch", "\x1bPq\x9c=", {0, 0x00, '='}},
        {"another C1 control is a sequence of its own", "\x85\x9c\x80x",
         {0, 0x00, 0, 0x00, 0, 0x00, 'x'}},
        // UTF-8 text keeps its bytes, whatever their values.
        {"9Bh continuing a two-byte character", "\xc3\x9b" "A", {0xc3, 0x9b, 'A'}},
        {"9Bh as the last byte of three", "\xe2\x80\x9b" "A", {0xe2, 0x80, 0x9b, 'A'}},
        {"9Dh and 9Ch in a four-byte character", "\xf0\x9d\x9c\x90q", {0xf0, 0x9d, 0x9c, 0x90, 'q'}},
        {"after a whole character 9Bh is CSI again", "\xc3\xa9\x9b" "A", {0xc3, 0xa9, 0, 0x48}},
        {"a lead byte cut short by ASCII", "\xc3q\x9b" "A", {0xc3, 'q', 0, 0x48}},
        {"a stray continuation byte is text", "\xa9\xbfq", {0xa9, 0xbf, 'q'}},
        {"C0h, C1h and F5h lead nothing", "\xc1\x9b" "A\xf5\x9b" "B", {0xc1, 0, 0x48, 0xf5, 0, 0x50}},
        {"9Ch inside a UTF-8 title ends nothing", "\x1b]l\xc4\x9cq\ax", {0, 0x00, 'x'}},
        {"9Ch after a whole character ends the title", "\x1b]l\xc4\x9c\x9cx", {0, 0x00, 'x'}},
        {"a byte from 80h up ends a CSI and is the next key", "\x1b[1\x9b" "A", {0, 0x00, 0, 0x48}},
    };
    expect_keys(cases);
}

// An X10 mouse report carries three bytes of any value from 20h up after
// ESC [ M; the other forms of mouse report are plain control sequences.
TEST(DecodeKey, MouseReportsAreOneKey) {
    const DecodeCase cases[] = {
        {"press at the top left", "\x1b[M !!q", {0, 0x00, 'q'}},
        {"release at column 81", "\x1b[M#qq=", {0, 0x00, '='}},
        {"the farthest cell", "\x1b[M\xff\xff\xffx", {0, 0x00, 'x'}},
        {"8-bit CSI", "\x9bM !!q", {0, 0x00, 'q'}},
        {"cut by a control", "\x1b[M \rq", {0, 0x00, '\r', 'q'}},
        {"cut by ESC, which begins the next", "\x1b[M !\x1b[A", {0, 0x00, 0, 0x48}},
        {"SGR form", "\x1b[<0;3;4Mq", {0, 0x00, 'q'}},
        {"urxvt form", "\x1b[32;3;4Mq", {0, 0x00, 'q'}},
    };
    expect_keys(cases);
}

// A paste is one key; its text up to the first line end is kept beside it,
// every byte as it came.
TEST(DecodeKey, PastesAreOneKeyWithTheirText) {
    struct PasteCase {
        const char* name;
        std::string typed;
        std::vector<int> keys;
        std::string paste;
    };
    const std::string paste_key = "\x1b[200~";
    const std::string end = "\x1b[201~";
    const std::string longest(paste_capacity, 'p');
    const PasteCase cases[] = {
        {"text", paste_key + "hello" + end + "x", {0, scan_paste, 'x'}, "hello"},
        {"empty", paste_key + end, {0, scan_paste}, ""},
        {"only the first line is kept", paste_key + "!touch F\r!touch G\n" + end + "x",
         {0, scan_paste, 'x'}, "!touch F"},
        {"a line feed ends the line too", paste_key + "ab\ncd" + end, {0, scan_paste}, "ab"},
        {"controls, NUL, sequences and ESC are text", paste_key + "a\x03\0\x1b[A\x1b\x9d" "b"s + end,
         {0, scan_paste}, "a\x03\0\x1b[A\x1b\x9d" "b"s},
        {"a mark begun and not ended is text", paste_key + "\x1b[20x\x1b[201" + end,
         {0, scan_paste}, "\x1b[20x\x1b[201"},
        {"another paste mark inside is text", paste_key + paste_key + "a" + end, {0, scan_paste},
         paste_key + "a"},
        {"8-bit marks", "\x9b" "200~ab\x9b" "201~x", {0, scan_paste, 'x'}, "ab"},
        {"8-bit end of a 7-bit paste", paste_key + "ab\x9b" "201~", {0, scan_paste}, "ab"},
        {"9Bh continuing a character ends nothing", paste_key + "\xc3\x9b" "201~" + end,
         {0, scan_paste}, "\xc3\x9b" "201~"},
        {"the longest text kept", paste_key + longest + "more" + end + "x", {0, scan_paste, 'x'},
         longest},
        {"never ended", paste_key + "abc", {0, scan_paste}, "abc"},
    };
    for (const PasteCase& c : cases) {
        ArraySource source{c.typed};
        KeyDecoder decoder;
        decoder.paste = {'o', 'l', 'd'};
        std::vector<int> keys;
        for (size_t i = 0; i < c.keys.size(); ++i)
            keys.push_back(decode_key(decoder, array_source, &source));
        EXPECT_EQ(keys, c.keys) << c.name;
        EXPECT_EQ(std::string(decoder.paste.begin(), decoder.paste.end()), c.paste) << c.name;
        EXPECT_EQ(source.next, source.bytes.size()) << c.name << ": bytes left unread";
        EXPECT_EQ(decoder.held, -1) << c.name;
    }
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
        // After ESC, [ and the strings' introducers may come late; nothing
        // else may.
        {"ESC, then CSI after the escape wait", {{0, "\x1b"}, {escape_wait_ms + 1, "[A"}},
         {0, 0x48}},
        {"ESC, then an OSC after the escape wait",
         {{0, "\x1b"}, {escape_wait_ms + 1, "]l/x\x1b\\"}, {0, "="}}, {0, 0x00, '='}},
        {"ESC, then a DCS after the escape wait", {{0, "\x1b"}, {within, "P>|x 1\x1b\\."}},
         {0, 0x00, '.'}},
        {"ESC, then SS3 after the escape wait", {{0, "\x1b"}, {escape_wait_ms + 1, "OP"}},
         {0x1b, 'O', 'P'}},
        {"ESC, then a key after the escape wait", {{0, "\x1b"}, {escape_wait_ms + 1, "x"}},
         {0x1b, 'x'}},
        {"a string's bytes within the string wait", {{0, "\x1b]ti"}, {string_wait_ms - 1, "tle\a."}},
         {0, 0x00, '.'}},
        {"X10 mouse report, byte by byte", byte_by_byte("\x1b[M !!q", within), {0, 0x00, 'q'}},
        {"8-bit OSC, byte by byte", byte_by_byte("\x9dldb=\x9c=", within), {0, 0x00, '='}},
        // The bounds: ESC alone after the sequence wait, a sequence ended
        // when its next byte is late.
        {"ESC, then too late for a sequence", {{0, "\x1b"}, {too_late, "[A"}}, {0x1b, '[', 'A'}},
        {"a reply stalled", {{0, "\x1b[4;"}, {too_late, "2Rx"}}, {0, 0x00, '2', 'R', 'x'}},
        {"a string stalled", {{0, "\x1b]title"}, {string_wait_ms + 1, "x"}}, {0, 0x00, 'x'}},
        {"a mouse report stalled", {{0, "\x1b[M !"}, {too_late, "!q"}}, {0, 0x00, '!', 'q'}},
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

// The console gone, or the break key, in the middle of a sequence ends the
// sequence and is the next key, whatever the sequence was waiting for.
TEST(DecodeKey, TheConsoleGoneInASequenceIsTheNextKey) {
    struct Source {
        std::vector<int> values;
        size_t next = 0;
    };
    auto read = [](int, void* context) {
        auto* s = static_cast<Source*>(context);
        return s->next < s->values.size() ? s->values[s->next++] : key_timeout;
    };
    const struct {
        const char* name;
        std::string begun;
        int event;
        std::vector<int> keys;
    } cases[] = {
        {"after ESC", "\x1b", console_closed, {0x1b, 0, scan_quit}},
        {"in a CSI", "\x1b[4;", break_pressed, {0, 0x00, 0, scan_quit}},
        {"in an SS3", "\x1bO", console_closed, {0, 0x00, 0, scan_quit}},
        {"in a string", "\x9dtitle", console_closed, {0, 0x00, 0, scan_quit}},
        {"in a mouse report", "\x1b[M ", console_closed, {0, 0x00, 0, scan_quit}},
        {"in a paste", "\x1b[200~ab", break_pressed, {0, scan_paste, 0, scan_quit}},
    };
    for (const auto& c : cases) {
        Source source;
        for (unsigned char b : c.begun) source.values.push_back(b);
        source.values.push_back(c.event);
        KeyDecoder decoder;
        std::vector<int> keys;
        for (size_t i = 0; i < c.keys.size(); ++i) keys.push_back(decode_key(decoder, read, &source));
        EXPECT_EQ(keys, c.keys) << c.name;
        EXPECT_EQ(source.next, source.values.size()) << c.name;
    }
}

}  // namespace
}  // namespace leaf
