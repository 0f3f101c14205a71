// The column model: how bytes are taken apart into what the screen shows,
// the columns each thing takes, the visible forms, the measures the prompt
// line uses, and the filter that gives the searched text.
#include "screen/columns.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace leaf {
namespace {

using Kind = Shown::Kind;

// Used by the printer below, so a failed comparison names the kind in words. The switch has no
// default, which lets a compiler that checks enum switches point at a kind added without a name; a
// value outside the list falls out of the switch and gives "?".
const char* kind_name(Kind kind) {
    switch (kind) {
    case Kind::character: return "character";
    case Kind::ill_formed: return "ill_formed";
    case Kind::caret: return "caret";
    case Kind::byte_code: return "byte_code";
    case Kind::control_code: return "control_code";
    case Kind::colour: return "colour";
    case Kind::overstrike: return "overstrike";
    case Kind::motion: return "motion";
    case Kind::incomplete: return "incomplete";
    }
    return "?";
}

// One thing as a test expects it: its kind, the bytes written for it (an
// overstrike's character, prefixed "b:" for bold, "u:" for underline, "bu:"
// for both) and its columns.
struct Thing {
    Kind kind;
    // For a control this is the visible form, as "^A" for byte 01h, and for plain characters,
    // colours and motions the input's own bytes.
    std::string shown;
    int columns;
    // Compares kind, text and columns together. EXPECT_EQ on two vectors of things relies on it,
    // and a missing or extra thing fails as well, because vectors of different lengths are
    // unequal.
    friend bool operator==(const Thing&, const Thing&) = default;
};

// GoogleTest finds this operator by argument-dependent lookup and prints things with it when a
// comparison fails. Bytes outside printable ASCII come out as \xNN, so a control or an ill-formed
// byte in a failing case cannot disturb the terminal that shows the message.
std::ostream& operator<<(std::ostream& out, const Thing& thing) {
    std::string bytes;
    // The unsigned type matters: where char is signed, byte C3h would reach the format below as a
    // negative int and print as ffffffc3 instead of c3.
    for (unsigned char c : thing.shown) {
        if (c >= 0x20 && c < 0x7f) {
            bytes += static_cast<char>(c);
        } else {
            // Room for the five bytes needed, a backslash, an x, two digits and the closing zero.
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            bytes += hex;
        }
    }
    return out << "{" << kind_name(thing.kind) << " \"" << bytes << "\" " << thing.columns << "}";
}

// The things of the whole input, with nothing to follow it.
std::vector<Thing> things_of(const std::string& input, Reading reading) {
    // Takes the input apart from the front: next_shown reads one thing at i, shown_form gives its
    // visible form if it has one, and i moves on by the bytes that the thing covered. Every byte
    // therefore belongs to exactly one thing, in the order of the input.
    std::vector<Thing> things;
    const auto* bytes = reinterpret_cast<const uint8_t*>(input.data());
    const auto n = static_cast<int64_t>(input.size());
    for (int64_t i = 0; i < n;) {
        // The false says that no bytes follow the n - i given, so a sequence or character cut
        // short by the end has to be decided now.
        const Shown shown = next_shown(bytes + i, n - i, false, reading);
        // Either answer is a failure here, and a length of zero would leave i where it is and loop
        // for ever. ADD_FAILURE records the failure and goes on, where an ASSERT macro could not
        // be used in a function that returns a value; the things read so far are still returned
        // and compared.
        if (shown.kind == Kind::incomplete || shown.length <= 0) {
            ADD_FAILURE() << "no progress at " << i;
            break;
        }
        char form[shown_form_size];
        const int length = shown_form(bytes + i, shown, form);
        std::string text;
        // A positive length means that the bytes are replaced on the screen, as 9Bh by "<9B>". The
        // form is copied by that length, without counting on a closing zero.
        if (length > 0) {
            text.assign(form, static_cast<size_t>(length));
        } else if (shown.kind == Kind::overstrike) {
            // shown_at counts from the start of the thing, hence the added i. For "_\bx" the
            // character begins two bytes in and is one byte long, which gives "u:x"; with both
            // flags set, as for "_\bx\bx", the prefix becomes "bu:".
            text = std::string(shown.bold ? "b" : "") + (shown.underline ? "u" : "") + ":" +
                   input.substr(static_cast<size_t>(i + shown.shown_at),
                                static_cast<size_t>(shown.shown_length));
        } else {
            text = input.substr(static_cast<size_t>(i), static_cast<size_t>(shown.length));
        }
        things.push_back({shown.kind, text, shown.columns});
        // Moves by the length in the input, not by that of the text shown: byte 01h is one byte
        // though "^A" is two.
        i += shown.length;
    }
    return things;
}

struct ModelCase {
    const char* name;
    std::string input;
    std::vector<Thing> text;  // read as a text (a line of an input)
    // Left empty, it means that a name reads the same as a text, so a case cannot use it to expect
    // no things at all.
    std::vector<Thing> name_things = {};  // read as a name, when it differs
};

// Short names that keep the table below readable.
constexpr Kind chr = Kind::character;
constexpr Kind ill = Kind::ill_formed;
constexpr Kind caret = Kind::caret;
constexpr Kind byte_code = Kind::byte_code;
constexpr Kind control_code = Kind::control_code;
constexpr Kind colour = Kind::colour;
constexpr Kind over = Kind::overstrike;
constexpr Kind motion = Kind::motion;

// Runs every case under both readings, so that a rule meant for texts alone, such as passing
// colours or joining overstrike pairs, is also seen to stay out of names.
TEST(ColumnModel, ThingsAndTheirColumns) {
    // Some literals are written with care: "\x9b" "2J" is split because a hex escape would take
    // the 2 as another digit, and the string with NUL has an explicit length because the zero
    // would end it. In the ill-formed cases a bad lead byte stands alone and reading resumes at
    // the next byte: ED A0 80 gives ED and A0 as one column each, then 80 as "<80>" in four.
    const ModelCase cases[] = {
        // ASCII
        {"printable ASCII", "a ~", {{chr, "a", 1}, {chr, " ", 1}, {chr, "~", 1}}},
        // Accents
        {"a precomposed accent", "\xc3\xa9", {{chr, "\xc3\xa9", 1}}},
        {"a combining accent after its letter", "e\xcc\x81",
         {{chr, "e", 1}, {chr, "\xcc\x81", 0}}},
        {"Latin-1 supplement", "\xc2\xa0\xc3\xbf", {{chr, "\xc2\xa0", 1}, {chr, "\xc3\xbf", 1}}},
        // CJK and fullwidth forms
        {"CJK ideographs", "\xe4\xb8\xad\xe6\x96\x87",
         {{chr, "\xe4\xb8\xad", 2}, {chr, "\xe6\x96\x87", 2}}},
        {"a fullwidth letter", "\xef\xbc\xa1", {{chr, "\xef\xbc\xa1", 2}}},
        {"hangul", "\xed\x95\x9c", {{chr, "\xed\x95\x9c", 2}}},
        {"the ideographic space", "\xe3\x80\x80", {{chr, "\xe3\x80\x80", 2}}},
        // Combining and zero-width characters
        {"combining marks alone", "\xcc\x80\xe3\x82\x99", {{chr, "\xcc\x80", 0}, {chr, "\xe3\x82\x99", 0}}},
        {"zero-width space and joiner", "\xe2\x80\x8b\xe2\x80\x8d",
         {{chr, "\xe2\x80\x8b", 0}, {chr, "\xe2\x80\x8d", 0}}},
        {"a byte-order mark", "\xef\xbb\xbf", {{chr, "\xef\xbb\xbf", 0}}},
        // Emoji
        {"an emoji", "\xf0\x9f\x98\x80", {{chr, "\xf0\x9f\x98\x80", 2}}},
        {"an emoji with a variation selector", "\xe2\x8c\x9a\xef\xb8\x8f",
         {{chr, "\xe2\x8c\x9a", 2}, {chr, "\xef\xb8\x8f", 0}}},
        {"the largest code point", "\xf4\x8f\xbf\xbf", {{chr, "\xf4\x8f\xbf\xbf", 1}}},
        // Control bytes
        {"NUL, BEL and DEL", std::string("\0\a\x7f", 3),
         {{caret, "^@", 2}, {caret, "^G", 2}, {caret, "^?", 2}}},
        {"shift-out and shift-in", "\x0e\x0f", {{caret, "^N", 2}, {caret, "^O", 2}}},
        {"tab, backspace, newline, form feed, carriage return", "\t\b\n\f\r",
         {{motion, "\t", 0}, {motion, "\b", 0}, {motion, "\n", 0}, {motion, "\f", 0},
          {motion, "\r", 0}},
         {{caret, "^I", 2}, {caret, "^H", 2}, {caret, "^J", 2}, {caret, "^L", 2},
          {caret, "^M", 2}}},
        // C1 controls: as raw bytes and in UTF-8
        {"a stray CSI byte", "\x9b" "2J", {{byte_code, "<9B>", 4}, {chr, "2", 1}, {chr, "J", 1}}},
        {"stray bytes 80h and 9Fh", "\x80\x9f", {{byte_code, "<80>", 4}, {byte_code, "<9F>", 4}}},
        {"C1 controls in UTF-8", "\xc2\x85\xc2\x9b",
         {{control_code, "<U+0085>", 8}, {control_code, "<U+009B>", 8}}},
        // Ill-formed bytes: one column, written as they are
        {"a stray continuation byte above 9Fh", "\xa9x", {{ill, "\xa9", 1}, {chr, "x", 1}}},
        {"a lead byte before ASCII", "\xc3x", {{ill, "\xc3", 1}, {chr, "x", 1}}},
        {"a character cut short is one", "\xe2\x82x", {{ill, "\xe2\x82", 1}, {chr, "x", 1}}},
        {"cut short by the end", "\xf0\x9f\x98", {{ill, "\xf0\x9f\x98", 1}}},
        {"a Latin-1 text", "caf\xe9\n", {{chr, "c", 1}, {chr, "a", 1}, {chr, "f", 1},
                                         {ill, "\xe9", 1}, {motion, "\n", 0}},
         {{chr, "c", 1}, {chr, "a", 1}, {chr, "f", 1}, {ill, "\xe9", 1}, {caret, "^J", 2}}},
        {"an overlong form", "\xc0\x80", {{ill, "\xc0", 1}, {byte_code, "<80>", 4}}},
        {"an overlong three-byte form", "\xe0\x80\xaf",
         {{ill, "\xe0", 1}, {byte_code, "<80>", 4}, {ill, "\xaf", 1}}},
        {"a surrogate", "\xed\xa0\x80", {{ill, "\xed", 1}, {ill, "\xa0", 1}, {byte_code, "<80>", 4}}},
        {"past U+10FFFF", "\xf4\x90\x80\x80",
         {{ill, "\xf4", 1}, {byte_code, "<90>", 4}, {byte_code, "<80>", 4},
          {byte_code, "<80>", 4}}},
        {"bytes that lead nothing", "\xf5\xfe\xff", {{ill, "\xf5", 1}, {ill, "\xfe", 1}, {ill, "\xff", 1}}},
        // Escape sequences: SGR passes in a text, everything else is text
        {"an SGR sequence", "\x1b[1;31mred\x1b[m",
         {{colour, "\x1b[1;31m", 0}, {chr, "r", 1}, {chr, "e", 1}, {chr, "d", 1},
          {colour, "\x1b[m", 0}},
         {{caret, "^[", 2}, {chr, "[", 1}, {chr, "1", 1}, {chr, ";", 1}, {chr, "3", 1},
          {chr, "1", 1}, {chr, "m", 1}, {chr, "r", 1}, {chr, "e", 1}, {chr, "d", 1},
          {caret, "^[", 2}, {chr, "[", 1}, {chr, "m", 1}}},
        {"256 colours and colon parameters", "\x1b[38;5;196m\x1b[38:2:1m",
         {{colour, "\x1b[38;5;196m", 0}, {colour, "\x1b[38:2:1m", 0}},
         {{caret, "^[", 2}, {chr, "[", 1}, {chr, "3", 1}, {chr, "8", 1}, {chr, ";", 1},
          {chr, "5", 1}, {chr, ";", 1}, {chr, "1", 1}, {chr, "9", 1}, {chr, "6", 1},
          {chr, "m", 1}, {caret, "^[", 2}, {chr, "[", 1}, {chr, "3", 1}, {chr, "8", 1},
          {chr, ":", 1}, {chr, "2", 1}, {chr, ":", 1}, {chr, "1", 1}, {chr, "m", 1}}},
        {"clear screen", "\x1b[2J", {{caret, "^[", 2}, {chr, "[", 1}, {chr, "2", 1}, {chr, "J", 1}}},
        {"a device status report", "\x1b[6n",
         {{caret, "^[", 2}, {chr, "[", 1}, {chr, "6", 1}, {chr, "n", 1}}},
        {"a private mode ending in m is no colour", "\x1b[>4;1m",
         {{caret, "^[", 2}, {chr, "[", 1}, {chr, ">", 1}, {chr, "4", 1}, {chr, ";", 1},
          {chr, "1", 1}, {chr, "m", 1}}},
        {"a title", "\x1b]2;t\a",
         {{caret, "^[", 2}, {chr, "]", 1}, {chr, "2", 1}, {chr, ";", 1}, {chr, "t", 1},
          {caret, "^G", 2}}},
        {"an ESC at the end", "\x1b", {{caret, "^[", 2}}},
        {"an SGR sequence cut short", "\x1b[3", {{caret, "^[", 2}, {chr, "[", 1}, {chr, "3", 1}}},
        // Overstrike, as man writes it
        {"bold", "a\ba", {{over, "b:a", 1}}, {{chr, "a", 1}, {caret, "^H", 2}, {chr, "a", 1}}},
        {"underlined", "_\bx", {{over, "u:x", 1}},
         {{chr, "_", 1}, {caret, "^H", 2}, {chr, "x", 1}}},
        {"bold and underlined", "_\bx\bx", {{over, "bu:x", 1}},
         {{chr, "_", 1}, {caret, "^H", 2}, {chr, "x", 1}, {caret, "^H", 2}, {chr, "x", 1}}},
        {"bold written thrice", "a\ba\ba", {{over, "b:a", 1}},
         {{chr, "a", 1}, {caret, "^H", 2}, {chr, "a", 1}, {caret, "^H", 2}, {chr, "a", 1}}},
        {"an underlined underscore is bold", "_\b_", {{over, "b:_", 1}},
         {{chr, "_", 1}, {caret, "^H", 2}, {chr, "_", 1}}},
        {"a bold UTF-8 character", "\xc3\xa9\b\xc3\xa9", {{over, "b:\xc3\xa9", 1}},
         {{chr, "\xc3\xa9", 1}, {caret, "^H", 2}, {chr, "\xc3\xa9", 1}}},
        {"an underlined wide character", "_\b\xe4\xb8\xad", {{over, "u:\xe4\xb8\xad", 2}},
         {{chr, "_", 1}, {caret, "^H", 2}, {chr, "\xe4\xb8\xad", 2}}},
        {"another backspace keeps its meaning", "a\bb",
         {{chr, "a", 1}, {motion, "\b", 0}, {chr, "b", 1}},
         {{chr, "a", 1}, {caret, "^H", 2}, {chr, "b", 1}}},
        {"a backspace before a control", "a\b\x01",
         {{chr, "a", 1}, {motion, "\b", 0}, {caret, "^A", 2}},
         {{chr, "a", 1}, {caret, "^H", 2}, {caret, "^A", 2}}},
        {"a backspace at the end", "a\b", {{chr, "a", 1}, {motion, "\b", 0}},
         {{chr, "a", 1}, {caret, "^H", 2}}},
    };
    for (const ModelCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(things_of(c.input, Reading::text), c.text) << "as a text";
        EXPECT_EQ(things_of(c.input, Reading::name), c.name_things.empty() ? c.text : c.name_things)
            << "as a name";
    }
}

// Asks for the width of a code point directly, without decoding bytes. The soft hyphen, 0xad,
// takes one column although the zero-width space, 0x200b, takes none.
TEST(ColumnModel, WidthsComeFromTheLibrary) {
    struct Case {
        int32_t code;
        int columns;
    };
    const Case cases[] = {
        {'a', 1}, {0xe9, 1}, {0x301, 0}, {0x200b, 0}, {0x4e2d, 2}, {0xff21, 2},
        {0x1f600, 2}, {0x3000, 2}, {0xad, 1},
    };
    // A failure prints the code in decimal, so 0x4e2d appears as 20013.
    for (const Case& c : cases) EXPECT_EQ(character_columns(c.code), c.columns) << c.code;
}

// What a window that ends before the input does tells only what it can:
// incomplete while more may follow and fewer than shown_window bytes are at
// hand, and with a whole window the same as with the whole input.
TEST(ColumnModel, IncompleteOnlyWhileMoreMayFollow) {
    const std::string cut[] = {
        "\xe2\x82",  // a character still wanting a byte
        "\x1b",      // an ESC that may begin a colour
        "\x1b[38;5",
        "a",         // a character that a backspace may follow
        "a\b",       // and the character after it
        "_\bx",      // and a pair after that
    };
    for (const std::string& bytes : cut) {
        SCOPED_TRACE(bytes);
        const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
        const auto n = static_cast<int64_t>(bytes.size());
        // The same bytes are read twice with only the flag changed: while more may follow the
        // answer must wait, and at the end of the input it must be settled.
        EXPECT_EQ(next_shown(p, n, true, Reading::text).kind, Kind::incomplete);
        EXPECT_NE(next_shown(p, n, false, Reading::text).kind, Kind::incomplete);
    }
    // A name has no overstrike and no colours: a lone ESC or letter is whole.
    const auto* esc = reinterpret_cast<const uint8_t*>("\x1b");
    EXPECT_EQ(next_shown(esc, 1, true, Reading::name).kind, Kind::caret);
    const auto* letter = reinterpret_cast<const uint8_t*>("a");
    EXPECT_EQ(next_shown(letter, 1, true, Reading::name).kind, Kind::character);

    // A colour sequence of a whole window is taken; one longer is text.
    std::string longest = "\x1b[" + std::string(shown_window - 3, '1') + "m";
    // One digit more than the sequence above. With ESC, [ and m counted, that one is 2 +
    // (shown_window - 3) + 1 = shown_window bytes long and this one shown_window + 1, so its m
    // lies just outside the window.
    std::string longer = "\x1b[" + std::string(shown_window - 2, '1') + "m";
    // The flag must make no difference here, since a full window is at hand in both rounds.
    for (bool more : {false, true}) {
        Shown shown = next_shown(reinterpret_cast<const uint8_t*>(longest.data()),
                                 static_cast<int64_t>(longest.size()), more, Reading::text);
        EXPECT_EQ(shown.kind, Kind::colour);
        EXPECT_EQ(shown.length, shown_window);
        shown = next_shown(reinterpret_cast<const uint8_t*>(longer.data()),
                           static_cast<int64_t>(longer.size()), more, Reading::text);
        // Only the ESC is taken, in its caret form; what follows it is left to be read as ordinary
        // text.
        EXPECT_EQ(shown.kind, Kind::caret);
    }
}

TEST(ColumnModel, PromptLineMeasures) {
    struct Case {
        const char* name;
        std::string text;
        int64_t columns;
        // A byte offset, not a column. In "ae\xcc\x81" it is 1, the e, so that one Backspace takes
        // the letter together with its mark.
        int64_t last_start;  // where Backspace erases from
        // A count of bytes from the start. For "a\xe4\xb8" it is 1, as the last two bytes may
        // still become a character, while the columns already count them as one ill-formed thing:
        // 1 + 1 = 2.
        int64_t complete;    // what can be echoed now
    };
    const Case cases[] = {
        {"empty", "", 0, 0, 0},
        {"ASCII", "ab", 2, 1, 2},
        {"a control in two columns", "a\x01", 3, 1, 2},
        {"a UTF-8 character is one", "a\xc3\xa9", 2, 1, 3},
        {"a wide character takes two", "a\xe4\xb8\xad", 3, 1, 4},
        {"a combining mark belongs to its letter", "ae\xcc\x81", 2, 1, 4},
        {"two marks too", "e\xcc\x81\xcc\x82", 1, 0, 5},
        {"a mark alone is a character", "\xcc\x81", 0, 0, 2},
        {"a character still wanting bytes is not echoed", "a\xe4\xb8", 2, 1, 1},
        {"a C1 control", "\xc2\x9b", 8, 0, 2},
        {"a stray byte", "x\x9b", 5, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto* p = reinterpret_cast<const uint8_t*>(c.text.data());
        const auto n = static_cast<int64_t>(c.text.size());
        // The widths agree with the forms in the model's table: "\xc2\x9b" is "<U+009B>", eight
        // columns, and "x\x9b" is 1 + 4 for "<9B>".
        EXPECT_EQ(text_columns(p, n), c.columns);
        EXPECT_EQ(last_character_start(p, n), c.last_start);
        EXPECT_EQ(complete_prefix(p, n), c.complete);
    }
}

// --- the searched text --------------------------------------------------------

std::string searched(const std::vector<std::string>& pieces) {
    // One filter serves all the pieces, because it keeps undecided bytes from one feed to the
    // next. The result must not depend on where the line was cut.
    ShownText filter;
    std::string text;
    for (const std::string& piece : pieces) {
        // A feed can give out bytes held from earlier pieces as well as its own, so the output
        // needs held_capacity bytes beyond the piece. This also leaves room when the piece is
        // empty, as it is when a line is cut at either end.
        std::vector<uint8_t> out(piece.size() + ShownText::held_capacity);
        const int64_t n = filter.feed(reinterpret_cast<const uint8_t*>(piece.data()),
                                      static_cast<int64_t>(piece.size()), out.data());
        text.append(reinterpret_cast<const char*>(out.data()), static_cast<size_t>(n));
    }
    uint8_t out[ShownText::held_capacity];
    // Without this the held tail would be lost: "x\x1b[3" ends in a sequence that may still become
    // a colour, and it counts as text only once the line is over.
    const int64_t n = filter.finish(out);
    text.append(reinterpret_cast<const char*>(out), static_cast<size_t>(n));
    return text;
}

// Only SGR sequences and true overstrike pairs are dropped. In the grep case the sequences ending
// in m go, while "\x1b[K" stays in the text.
TEST(SearchedText, ColoursAndOverstrikeLeaveTheShownText) {
    struct Case {
        const char* name;
        std::string line;
        std::string text;
    };
    const Case cases[] = {
        {"plain text", "plain text", "plain text"},
        {"coloured", "\x1b[33mcommit\x1b[m abc", "commit abc"},
        {"grep's colours", "a \x1b[01;31m\x1b[Kmatch\x1b[m\x1b[K b", "a \x1b[Kmatch\x1b[K b"},
        {"bold", "h\bhu\bum\bma\ban\bn-readable", "human-readable"},
        {"underlined", "_\bf_\bi_\bl_\be", "file"},
        {"bold and underlined", "_\bx\bx", "x"},
        {"a bold UTF-8 character", "\xc3\xa9\b\xc3\xa9t\bt\xc3\xa9\b\xc3\xa9", "\xc3\xa9t\xc3\xa9"},
        {"other backspaces stay", "a\bb", "a\bb"},
        {"other escape sequences stay", "\x1b]2;t\a\x1b[2J", "\x1b]2;t\a\x1b[2J"},
        {"control and ill-formed bytes stay", std::string("\0\x9b\xe9\xc2\x85", 5),
         std::string("\0\x9b\xe9\xc2\x85", 5)},
        {"an SGR sequence cut short by the end", "x\x1b[3", "x\x1b[3"},
        {"a pair cut short by the end", "x\b", "x\b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(searched({c.line}), c.text);
        // In two pieces, cut at every place, and a byte at a time.
        for (size_t cut = 0; cut <= c.line.size(); ++cut)
            EXPECT_EQ(searched({c.line.substr(0, cut), c.line.substr(cut)}), c.text) << cut;
        std::vector<std::string> bytes;
        // Builds a string of one character from a count and a char, so a NUL byte also becomes a
        // piece of length one.
        for (char ch : c.line) bytes.emplace_back(1, ch);
        EXPECT_EQ(searched(bytes), c.text) << "a byte at a time";
    }
}

TEST(SearchedText, LongLinesInPieces) {
    // A line of 255-byte pieces, as the search reads it, with sequences and
    // pairs across every boundary.
    std::string line;
    std::string expected;
    for (int i = 0; i < 400; ++i) {
        // Each round adds 16 bytes, 7 for the colour and 9 for the overstruck word, and shows 5.
        line += "\x1b[1;3" + std::to_string(i % 8) + "m" + "w\bw_\bo" + "rd ";
        expected += "word ";
    }
    std::vector<std::string> pieces;
    // The 6400 bytes make 26 pieces, the last of 25 bytes. As 255 is one less than a multiple of
    // 16, every cut falls one byte earlier within a round than the cut before it, so the 25 cuts
    // reach each of the 16 places in a round.
    for (size_t at = 0; at < line.size(); at += 255) pieces.push_back(line.substr(at, 255));
    EXPECT_EQ(searched(pieces), expected);
}

TEST(SearchedText, FinishStartsTheNextLineAfresh) {
    ShownText filter;
    // Each call writes from the start of this buffer, so only the first n bytes belong to the
    // latest call. The 8 extra bytes cover the longest piece fed here, which has 5.
    uint8_t out[ShownText::held_capacity + 8];
    const std::string first = "ab\x1b[3";
    // The a and b are settled by what follows them, but "\x1b[3" is held as the possible start of
    // a colour.
    int64_t n = filter.feed(reinterpret_cast<const uint8_t*>(first.data()),
                            static_cast<int64_t>(first.size()), out);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), static_cast<size_t>(n)), "ab");
    n = filter.finish(out);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), static_cast<size_t>(n)), "\x1b[3");
    // Had the held bytes survived finish, "\x1b[3" and "1m" would join into a colour and vanish.
    // They come out as text instead, which shows that the filter began anew.
    const std::string second = "1mc";
    n = filter.feed(reinterpret_cast<const uint8_t*>(second.data()),
                    static_cast<int64_t>(second.size()), out);
    // The last character waits: a backspace may follow it.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), static_cast<size_t>(n)), "1m");
    n = filter.finish(out);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), static_cast<size_t>(n)), "c");
}

}  // namespace
}  // namespace leaf
