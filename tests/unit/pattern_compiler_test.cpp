/*
 * Checks how pattern text becomes a flat byte program: which items are written, which texts are
 * refused and with which message, and what stays in a program between compilations. A null return
 * from the compiler means success, any other return is the message. Most tests share one fixture
 * program and look straight at its code array and flags, so they depend on the exact encoding.
 * State carries over from one compilation to the next within a test, and cases that need a clean
 * start assign a fresh Program first.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "pattern/compiler.h"
#include "pattern/program.h"

namespace leaf {
namespace {

class PatternCompiler : public ::testing::Test {
protected:
    // Takes the pattern up to its first zero byte, since only the c_str pointer is handed on, and
    // leaves the case rule at its default.
    const char* compile(const std::string& text) {
        return compile_pattern(reinterpret_cast<const uint8_t*>(text.c_str()), program);
    }

    // Copies the bytes, so a snapshot stays as it was when the program is compiled again. The
    // length must not exceed program_size.
    std::vector<uint8_t> program_prefix(size_t length) const {
        return std::vector<uint8_t>(program.code, program.code + length);
    }

    // Built anew for each test by the framework, and holding no program until the first successful
    // compilation.
    Program program;
};

struct ProgramCase {
    const char* pattern;
    bool anchored;
    std::vector<uint8_t> program;  // up to and including the end item
};

TEST_F(PatternCompiler, CompilesProgramsByteForByte) {
    // Literals, group marks and back-references take two bytes, with groups numbered from 0, so \1
    // is {18, 0}. A class's length byte counts itself: [a-e] has five members and is written 6, 6.
    // A leading ^ writes no item and only sets the flag. A reversed range keeps just its two ends,
    // and repeated members are not merged: [ba-c] lists b twice.
    const ProgramCase cases[] = {
        {"^", true, {11, 0}},
        {"^$", true, {10, 11, 0}},
        {"$", false, {10, 11, 0}},
        {"$$", false, {2, '$', 10, 11, 0}},
        {"a$b", false, {2, 'a', 2, '$', 2, 'b', 11, 0}},
        {"a$*", false, {2, 'a', 3, '$', 11, 0}},
        {"a^", false, {2, 'a', 2, '^', 11, 0}},
        {"*a", false, {2, '*', 2, 'a', 11, 0}},
        {"^*a", true, {2, '*', 2, 'a', 11, 0}},
        {"**", false, {2, '*', 2, '*', 11, 0}},
        {"a**", false, {3, 'a', 11, 0}},
        {".*", false, {5, 11, 0}},
        {"x+?|{}", false, {2, 'x', 2, '+', 2, '?', 2, '|', 2, '{', 2, '}', 11, 0}},
        {"\xe9", false, {2, 0xe9, 11, 0}},
        {"\\(*\\)", false, {1, 0, 2, '*', 12, 0, 11, 0}},
        {"\\(a\\)*", false, {1, 0, 2, 'a', 12, 0, 2, '*', 11, 0}},
        {"\\1*", false, {19, 0, 11, 0}},
        {"\\9", false, {18, 8, 11, 0}},
        {"\\0\\.\\*\\[\\\\\\$\\^", false,
         {2, '0', 2, '.', 2, '*', 2, '[', 2, '\\', 2, '$', 2, '^', 11, 0}},
        {"\\(a\\(b\\)\\)\\2", false, {1, 0, 2, 'a', 1, 1, 2, 'b', 12, 1, 12, 0, 18, 1, 11, 0}},
        {"[]a]", false, {6, 3, ']', 'a', 11, 0}},
        {"[^]]", false, {8, 2, ']', 11, 0}},
        {"[-a]", false, {6, 3, '-', 'a', 11, 0}},
        {"[a-]", false, {6, 3, 'a', '-', 11, 0}},
        {"[a-e]", false, {6, 6, 'a', 'b', 'c', 'd', 'e', 11, 0}},
        {"[e-a]", false, {6, 3, 'e', 'a', 11, 0}},
        {"[a-c-e]", false, {6, 6, 'a', 'b', 'c', 'd', 'e', 11, 0}},
        {"[a-c]*", false, {7, 4, 'a', 'b', 'c', 11, 0}},
        {"[^ab]*x", false, {9, 3, 'a', 'b', 2, 'x', 11, 0}},
        {"[\\.*$[]", false, {6, 6, '\\', '.', '*', '$', '[', 11, 0}},
        {"[ba-c]", false, {6, 5, 'b', 'a', 'b', 'c', 11, 0}},
    };
    for (const ProgramCase& c : cases) {
        SCOPED_TRACE(c.pattern);
        program = Program{};
        ASSERT_EQ(compile(c.pattern), nullptr);
        EXPECT_EQ(program.anchored, c.anchored);
        // Only the bytes through the end item are compared; what follows them is not looked at
        // here.
        EXPECT_EQ(program_prefix(c.program.size()), c.program) << print_program(program);
    }
}

struct MessageCase {
    std::string pattern;
    const char* message;
};

TEST_F(PatternCompiler, RefusesBadExpressionsWithTheirMessages) {
    const std::string ten_groups = "\\(\\)\\(\\)\\(\\)\\(\\)\\(\\)\\(\\)\\(\\)\\(\\)\\(\\)\\(\\)";
    // Every item needs its room, with two bytes left for the end item: 256 literals would fill all
    // 512 bytes, and 500 dots plus a class of 16 members come to 518. A class holds at most 254
    // members, as its length byte counts itself; \x01-\xff asks for 255. Repeats count too, so ten
    // times a-z would already be 260.
    const MessageCase cases[] = {
        {"[a", "missing ]"},
        {"[", "missing ]"},
        {"[^", "missing ]"},
        {"[a-", "missing ]"},
        {"x[]", "missing ]"},
        {"\\(a", "unmatched \\("},
        {"\\(\\(a\\)", "unmatched \\("},
        {"a\\)", "unmatched \\)"},
        {"\\)\\(", "unmatched \\)"},  // the first error is the one reported
        {ten_groups, "too many \\(\\) pairs"},
        {"\\(\\(\\(\\(\\(\\(\\(\\(\\(\\(", "too many \\(\\) pairs"},
        {"a\\", "trailing \\"},
        {"[a\\]\\", "trailing \\"},
        {std::string(256, 'a'), "Regular expression too long"},
        {std::string(511, '.'), "Regular expression too long"},
        // 512 bytes written when the text ends: the room check comes first.
        {"\\(" + std::string(510, '.'), "Regular expression too long"},
        // 511 written: the open group is reported.
        {"\\(" + std::string(509, '.'), "unmatched \\("},
        {std::string(500, '.') + "[abcdefghijklmnop]", "Regular expression too long"},
        {"[\x01-\xff]", "too many [] members"},
        {"[a-za-za-za-za-za-za-za-za-za-za-z]", "too many [] members"},
    };
    for (const MessageCase& c : cases) {
        SCOPED_TRACE(c.pattern);
        program = Program{};
        // A good program goes in first, so that the zero found in code[0] afterwards must come
        // from the failed compilation and not from the fresh Program.
        ASSERT_EQ(compile("abc"), nullptr);
        const char* message = compile(c.pattern);
        ASSERT_NE(message, nullptr);
        EXPECT_STREQ(message, c.message);
        EXPECT_EQ(program.code[0], 0);
        // Empty text asks for the program already there, and a first byte of 0 means there is
        // none.
        EXPECT_STREQ(compile(""), "No previous regular expression");
    }
}

TEST_F(PatternCompiler, FillsTheProgramToTheLastByte) {
    // The message field is unused here, as all of these must compile.
    const MessageCase fitting[] = {
        {std::string(255, 'a'), nullptr},  // 510 bytes and the end item
        {std::string(510, '.'), nullptr},
        {"[\x01-\xfe]", nullptr},          // 254 members
    };
    for (const MessageCase& c : fitting) {
        SCOPED_TRACE(c.pattern.size());
        program = Program{};
        EXPECT_EQ(compile(c.pattern), nullptr);
        EXPECT_NE(program.code[0], 0);
    }
    // One byte for each dot fills offsets 0 to 509, which leaves exactly 510 and 511 for the end
    // item and its zero.
    ASSERT_EQ(compile(std::string(510, '.')), nullptr);
    EXPECT_EQ(program.code[510], op_end);
    EXPECT_EQ(program.code[511], 0);
    ASSERT_EQ(compile("[\x01-\xfe]"), nullptr);
    // The length is 254 members plus itself. The members then lie at offsets 2 to 255, and the end
    // item follows at 256.
    EXPECT_EQ(program.code[1], 255);
    EXPECT_EQ(program.code[2], 1);
    EXPECT_EQ(program.code[255], 0xfe);
    EXPECT_EQ(program.code[256], op_end);
}

TEST_F(PatternCompiler, EmptyTextReusesTheProgramOrReportsThatNoneExists) {
    EXPECT_STREQ(compile_pattern(nullptr, program), "No previous regular expression");
    EXPECT_STREQ(compile(""), "No previous regular expression");

    ASSERT_EQ(compile("^ab*"), nullptr);
    // The whole array is kept, not just the part in use, so a write anywhere in it would show.
    std::vector<uint8_t> kept = program_prefix(program_size);
    EXPECT_EQ(compile(""), nullptr);
    EXPECT_EQ(compile_pattern(nullptr, program), nullptr);
    EXPECT_EQ(program_prefix(program_size), kept);
    EXPECT_TRUE(program.anchored);

    // A new program must also clear the anchor left by ^ab*.
    ASSERT_EQ(compile("b"), nullptr);
    EXPECT_FALSE(program.anchored);

    // The error comes after a and b have been read, yet no partial program may remain to be
    // reused.
    EXPECT_STREQ(compile("ab[c"), "missing ]");
    EXPECT_EQ(program.code[0], 0);
    EXPECT_STREQ(compile_pattern(nullptr, program), "No previous regular expression");
    // A failure does not stick: the next good text compiles, and empty text can reuse it again.
    ASSERT_EQ(compile("^x"), nullptr);
    EXPECT_TRUE(program.anchored);
    EXPECT_EQ(compile(""), nullptr);
}

// Each program is a value of its own: compiling into one leaves another as
// it was.
TEST_F(PatternCompiler, WritesOnlyTheProgramItIsGiven) {
    ASSERT_EQ(compile("^ab"), nullptr);
    const std::vector<uint8_t> kept = program_prefix(program_size);
    Program other;
    EXPECT_STREQ(compile_pattern(nullptr, other), "No previous regular expression");
    // Both a failure and a success in the other program are tried before the first one is compared
    // with its copy.
    EXPECT_STREQ(compile_pattern(reinterpret_cast<const uint8_t*>("x["), other), "missing ]");
    ASSERT_EQ(compile_pattern(reinterpret_cast<const uint8_t*>("c"), other), nullptr);
    EXPECT_FALSE(other.anchored);
    EXPECT_EQ(program_prefix(program_size), kept);
    EXPECT_TRUE(program.anchored);
}

struct CaseCase {
    const char* pattern;
    CaseRule rule;
    bool ignore_case;
};

// The rule is recorded in the program; the code is the same under every rule.
TEST_F(PatternCompiler, RecordsTheCaseRule) {
    // The smart rule ignores case unless the pattern holds a capital anywhere, escaped and class
    // members included; a pattern without letters therefore ignores it.
    const CaseCase cases[] = {
        {"abc", CaseRule::exact, false},
        {"abc", CaseRule::ignore, true},
        {"ABC", CaseRule::ignore, true},
        {"abc", CaseRule::smart, true},
        {"aBc", CaseRule::smart, false},
        {"\\Q", CaseRule::smart, false},    // an escaped capital
        {"[A-Z]", CaseRule::smart, false},  // a capital in a class
        {"[a-z]", CaseRule::smart, true},
        {"^x$", CaseRule::smart, true},
        {"\\(x\\)\\1", CaseRule::smart, true},
        {"9-@_", CaseRule::smart, true},  // no letter at all
        {"^X", CaseRule::smart, false},
    };
    for (const CaseCase& c : cases) {
        SCOPED_TRACE(c.pattern);
        Program exact;
        ASSERT_EQ(compile_pattern(reinterpret_cast<const uint8_t*>(c.pattern), exact), nullptr);
        EXPECT_FALSE(exact.ignore_case) << "exact is the default";
        // Starting fresh matters because the whole array is compared below, and bytes left after
        // the end item by an earlier, longer pattern would differ.
        program = Program{};
        ASSERT_EQ(compile_pattern(reinterpret_cast<const uint8_t*>(c.pattern), program, c.rule),
                  nullptr);
        EXPECT_EQ(program.ignore_case, c.ignore_case);
        EXPECT_EQ(program.anchored, exact.anchored);
        EXPECT_EQ(program_prefix(program_size), std::vector<uint8_t>(exact.code, exact.code + program_size));
    }
}

// An empty text keeps the program with its case rule, whatever the rule
// given; a failed compilation leaves the rule as it was.
TEST_F(PatternCompiler, KeepsTheCaseRuleOfTheProgramItReuses) {
    ASSERT_EQ(compile_pattern(reinterpret_cast<const uint8_t*>("ab"), program, CaseRule::ignore),
              nullptr);
    EXPECT_EQ(compile_pattern(reinterpret_cast<const uint8_t*>(""), program, CaseRule::exact),
              nullptr);
    EXPECT_TRUE(program.ignore_case);
    // The failure drops the program but not its flag, which is still the one set by the first
    // compilation.
    EXPECT_STREQ(compile_pattern(reinterpret_cast<const uint8_t*>("a["), program, CaseRule::exact),
                 "missing ]");
    EXPECT_TRUE(program.ignore_case);
    ASSERT_EQ(compile_pattern(reinterpret_cast<const uint8_t*>("ab"), program, CaseRule::smart),
              nullptr);
    EXPECT_TRUE(program.ignore_case);
    // Only a successful compilation replaces the rule; here the default, exact, turns the flag
    // off.
    ASSERT_EQ(compile("ab"), nullptr);
    EXPECT_FALSE(program.ignore_case);
}

TEST_F(PatternCompiler, NumbersNineGroupsInOrderOfTheirOpening) {
    ASSERT_EQ(compile("\\(\\(\\)\\(\\(\\(\\(\\(\\(\\(\\)\\)\\)\\)\\)\\)\\)\\)"), nullptr);
    // Group 1 closes before group 2 opens, but its number is not given out again. Groups 2 to 8
    // are nested, so their ends come in reverse, and group 0 closes last.
    const std::vector<uint8_t> expected = {
        1, 0, 1, 1, 12, 1, 1, 2, 1, 3, 1, 4, 1, 5, 1, 6, 1, 7, 1, 8,
        12, 8, 12, 7, 12, 6, 12, 5, 12, 4, 12, 3, 12, 2, 12, 0, 11, 0,
    };
    EXPECT_EQ(program_prefix(expected.size()), expected);

    // A tenth group is refused even when every earlier one is closed.
    std::string nine;
    // Nine of these take 54 bytes, so the refusal below comes from the number of groups and not
    // from lack of room.
    for (int i = 0; i < 9; ++i) nine += "\\(x\\)";
    EXPECT_EQ(compile(nine), nullptr);
    EXPECT_STREQ(compile(nine + "\\(x\\)"), "too many \\(\\) pairs");
}

TEST_F(PatternCompiler, ListsPrograms) {
    ASSERT_EQ(compile("^\\(a*\\)[^b-c].\\1$"), nullptr);
    // Each line starts with the item's offset in the code. The class at 6 takes four bytes
    // (opcode, length 3, b, c), which puts the next item at 10. The ^ is absent because it is not
    // an item.
    EXPECT_EQ(print_program(program),
              "0 group_start 0\n"
              "2 literal* 'a'\n"
              "4 group_end 0\n"
              "6 negated_class [bc]\n"
              "10 any\n"
              "11 backref 0\n"
              "13 end_of_line\n"
              "14 end\n");
    // The listing ends at an opcode it does not know, and a backslash operand is printed escaped.
    const Program damaged{.code = {op_literal, '\\', 13}};
    EXPECT_EQ(print_program(damaged), "0 literal '\\\\'\n2 bad opcode 13\n");
    Program endless;
    // With no end item anywhere, the listing has to stop at the array's size: one-byte items run
    // through offset 511.
    std::memset(endless.code, op_any, sizeof endless.code);
    std::string listing = print_program(endless);
    EXPECT_NE(listing.find("511 any\nno end item\n"), std::string::npos);
}

}  // namespace
}  // namespace leaf
