// The key decoder over arrays of bytes: escape sequences into scan codes.
#include "commands/keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/terminal.h"

namespace leaf {
namespace {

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
