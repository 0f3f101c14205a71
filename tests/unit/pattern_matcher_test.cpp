#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "pattern/compiler.h"
#include "pattern/matcher.h"
#include "pattern/program.h"
#include "reference_matcher.h"

namespace leaf {
namespace {

const uint8_t* bytes(const std::string& text) { return reinterpret_cast<const uint8_t*>(text.c_str()); }

class PatternMatcher : public ::testing::Test {
protected:
    Program program;
};

struct VerdictCase {
    const char* pattern;
    std::string subject;
    int verdict;
};

void expect_verdicts(const std::vector<VerdictCase>& cases) {
    for (const VerdictCase& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " on \"" + c.subject + "\"");
        Program program;
        ASSERT_EQ(compile_pattern(bytes(c.pattern), program), nullptr);
        Matcher matcher(program);
        EXPECT_EQ(matcher.match_line(bytes(c.subject)), c.verdict);
        EXPECT_EQ(reference::match(program, bytes(c.subject)), c.verdict);
    }
}

TEST_F(PatternMatcher, AnchorsStarsAndClasses) {
    expect_verdicts({
        {"$", "", 1},
        {"$", "abc", 1},
        {"x*", "", 1},
        {"^", "", 1},
        {"^", "abc", 1},
        {"^$", "", 1},
        {"^$", "a", 0},
        {"a*", "bbb", 1},
        {"^a", "ab", 1},
        {"^a", "ba", 0},
        {"a", "bba", 1},
        {"a", "bbb", 0},
        {"a$", "ba", 1},
        {"a$", "ab", 0},
        {"a$b", "xa$by", 1},
        {"a.*b", "axxbyyb", 1},
        {"a*ab", "aaab", 1},
        {"a*ab", "aaa", 0},
        {"^.*x$", "abx", 1},
        {"^a*$", "aaab", 0},
        {"[ab]*b", "aab", 1},
        {"[^a]", "", 0},
        {"[^a]", "aaa", 0},
        {"[^a]", "aab", 1},
        {"[^a]*", "", 1},
        {"[a-z]", "ABC", 0},
        {"[a-z]", "ABc", 1},
        {"\xe9t\xe9", "\xe9t\xe9", 1},
        {"\xe9", "e", 0},
        {"a.c", "ac", 0},
        {"ab", "aab", 1},
        {"aab", "aaab", 1},
        {"x*y*z", "xxyyz", 1},
        {"^*a", "*a", 1},
        {"^*a", "a", 0},
    });
}

TEST_F(PatternMatcher, GroupsAndBackReferences) {
    expect_verdicts({
        {"\\(ab\\)\\1", "xababy", 1},
        {"\\(ab\\)\\1", "xaby", 0},
        {"\\(ab\\)\\1*c", "abc", 1},
        {"\\(ab\\)\\1*c", "ababababc", 1},
        {"\\(ab\\)\\1*c", "ac", 0},
        {"\\(ab\\)\\1*a", "abx", 0},
        {"\\(a*\\)b\\1$", "aaba", 1},
        {"\\(a*\\)b\\1$", "abaa", 0},
        {"\\(a*\\)b\\1$", "aabaa", 1},
        {"x\\(.\\)\\1*y", "xaaay", 1},
        {"x\\(.\\)\\1*y", "xaby", 0},
        {"\\(a\\)\\(b\\)\\2\\1", "abba", 1},
        {"\\(a\\)\\(b\\)\\2\\1", "abab", 0},
        {"\\(a\\(b\\)\\)\\2\\1", "abbab", 1},
        {"\\(.\\)\\(.\\).\\2\\1", "racecar", 1},
        {"\\(.\\)\\(.\\).\\2\\1", "rachel", 0},
        // An empty capture matches the empty string; its starred form stops.
        {"\\(x*\\)\\1y", "y", 1},
        {"\\(x*\\)\\1*y", "ay", 1},
        {"\\(x*\\)\\1*$", "aaa", 1},
        {"\\(\\)\\1*", "", 1},
        {"a\\(\\)\\1b", "ab", 1},
        {"a\\(\\)\\1b", "axb", 0},
    });
}

TEST_F(PatternMatcher, BackReferenceWithoutAnEndedGroupCannotRun) {
    expect_verdicts({
        {"\\1", "", -1},
        {"\\1", "abc", -1},
        {"\\1*", "abc", -1},
        {"\\(a\\)\\2", "bbb", 0},
        {"\\(a\\)\\2", "bab", -1},
        {"\\(a\\1\\)", "b", 0},
        {"\\(a\\1\\)", "ba", -1},
        {"\\(a\\)b\\1\\2", "abab", -1},
        {"\\(a\\)b\\1\\2", "abb", 0},
        {"a*\\2\\(b\\)", "ccc", -1},
    });
}

struct ProgramCase {
    const char* what;
    std::vector<uint8_t> program;
    bool anchored;
    std::string subject;
    int verdict;
};

TEST_F(PatternMatcher, DamagedProgramsGiveMinusOneWhereTheyAreReached) {
    std::vector<uint8_t> end_of_lines(program_size, op_end_of_line);
    std::vector<uint8_t> class_overrun(program_size, op_end_of_line);
    class_overrun[510] = op_class;
    class_overrun[511] = 5;
    const ProgramCase cases[] = {
        {"no program", {0}, false, "abc", -1},
        {"no program, anchored", {0}, true, "", -1},
        {"bad opcode never reached", {op_literal, 'a', 99}, false, "xyz", 0},
        {"bad opcode reached", {op_literal, 'a', 99}, false, "xa", -1},
        {"bad opcode after a star", {op_literal_star, 'a', 13}, false, "b", -1},
        {"group number out of range", {op_group_start, 9, op_end, 0}, false, "a", -1},
        {"back-reference number out of range", {op_backref, 200, op_end, 0}, false, "a", -1},
        {"group ended before it started",
         {op_group_end, 0, op_backref, 0, op_end, 0}, false, "abc", -1},
        {"items run off the program", end_of_lines, false, "", -1},
        {"class runs off the program", class_overrun, false, "", -1},
        {"class of length 0", {op_class, 0, op_end, 0}, false, "a", 0},
        {"literal zero never takes the line's end", {op_literal, 0, op_end, 0}, false, "", 0},
        {"negated class never takes the line's end", {op_negated_class, 2, 'a', op_end, 0}, false, "", 0},
        {"group given twice", {op_group_start, 0, op_literal, 'a', op_group_end, 0,
                               op_group_start, 0, op_group_end, 0, op_backref, 0, op_end, 0},
         false, "aa", 1},
    };
    for (const ProgramCase& c : cases) {
        SCOPED_TRACE(c.what);
        Program damaged;
        std::memcpy(damaged.code, c.program.data(), c.program.size());
        damaged.anchored = c.anchored;
        EXPECT_EQ(Matcher(damaged).match_line(bytes(c.subject)), c.verdict);
    }
}

// Random damaged programs, biased towards real opcodes and small operands so
// that they run a while before going wrong: whatever they hold, the verdict
// is one of the three and nothing outside the program or the line is read
// (the sanitizer build checks the latter).
TEST_F(PatternMatcher, RandomDamagedProgramsStayInBounds) {
    std::mt19937 random(5);
    const uint8_t opcodes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 18, 19, 0, 13, 255};
    int verdicts[3] = {};
    for (int round = 0; round < 3000; ++round) {
        for (uint8_t& byte : program.code) {
            byte = random() % 3 == 0 ? opcodes[random() % sizeof opcodes]
                                     : static_cast<uint8_t>(random() % 12);
        }
        program.anchored = random() % 2 != 0;
        std::string subject(random() % 20, 'a');
        for (char& c : subject) c = static_cast<char>(1 + random() % 12);
        int verdict = Matcher(program).match_line(bytes(subject));
        ASSERT_TRUE(verdict >= -1 && verdict <= 1);
        ++verdicts[verdict + 1];
    }
    EXPECT_GT(verdicts[0], 0);
    EXPECT_GT(verdicts[1], 0);
    EXPECT_GT(verdicts[2], 0);
}

// A matcher answers for the program as it was when the matcher was built:
// one built from a changed program answers for the change, and one built
// before it goes on as it did.
TEST_F(PatternMatcher, AnswersForTheProgramItWasBuiltFrom) {
    ASSERT_EQ(compile_pattern(bytes("xb*cd"), program), nullptr);
    Matcher compiled(program);
    EXPECT_EQ(compiled.match_line(bytes("xbcd")), 1);
    EXPECT_EQ(compiled.longest_required_run(), "cd");

    // The same bytes but the last literal's.
    program.code[7] = 'e';
    Matcher changed(program);
    EXPECT_EQ(changed.match_line(bytes("xbcd")), 0);
    EXPECT_EQ(changed.match_line(bytes("xbbce")), 1);
    EXPECT_EQ(changed.longest_required_run(), "ce");
    EXPECT_EQ(compiled.match_line(bytes("xbcd")), 1);
    EXPECT_EQ(compiled.longest_required_run(), "cd");

    program.code[0] = 0;
    Matcher emptied(program);
    EXPECT_EQ(emptied.match_line(bytes("xbbce")), -1);
    EXPECT_EQ(emptied.longest_required_run(), "");

    ASSERT_EQ(compile_pattern(bytes("b"), program), nullptr);
    EXPECT_EQ(Matcher(program).match_line(bytes("ab")), 1);
    program.anchored = true;
    Matcher anchored(program);
    EXPECT_EQ(anchored.match_line(bytes("ab")), 0);
    EXPECT_EQ(anchored.match_line(bytes("ba")), 1);
}

TEST_F(PatternMatcher, ClearsTheGroupRecordsForEachLine) {
    ASSERT_EQ(compile_pattern(bytes("x\\(a*\\)\\1y"), program), nullptr);
    Matcher matcher(program);
    for (int n = 0; n < group_count; ++n) {
        EXPECT_EQ(matcher.captures().start[n], -1) << "before any line";
        EXPECT_EQ(matcher.captures().end[n], -1) << "before any line";
    }
    EXPECT_EQ(matcher.match_line(bytes("xaay")), 1);
    Captures groups = matcher.captures();
    EXPECT_EQ(groups.start[0], 1);
    EXPECT_EQ(groups.end[0], 2);
    EXPECT_EQ(matcher.match_line(bytes("q")), 0);
    groups = matcher.captures();
    for (int n = 0; n < group_count; ++n) {
        EXPECT_EQ(groups.start[n], -1);
        EXPECT_EQ(groups.end[n], -1);
    }
}

struct RunCase {
    const char* pattern;
    const char* run;
};

TEST_F(PatternMatcher, FindsTheLongestRequiredRun) {
    const RunCase cases[] = {
        {".*", ""},
        {"[a]x*", ""},
        {"a*", ""},
        {"abc", "abc"},
        {"^abc$", "abc"},
        {"ab*cd", "cd"},
        {"ab.cd", "ab"},
        {"ab.cde", "cde"},
        {"a\\(bc\\)d", "abcd"},
        {"\\(ab\\)\\1cde", "cde"},
        {"xy\\2abcd\\(e\\)", "xy"},  // past \2 every line gives 0 or -1
        {"\\*\\.", "*."},
        {"a[b]c", "a"},
    };
    for (const RunCase& c : cases) {
        SCOPED_TRACE(c.pattern);
        ASSERT_EQ(compile_pattern(bytes(c.pattern), program), nullptr);
        const Matcher matcher(program);
        EXPECT_EQ(matcher.longest_required_run(), c.run);
    }
    ASSERT_NE(compile_pattern(bytes("ab["), program), nullptr);
    const Matcher failed(program);
    EXPECT_EQ(failed.longest_required_run(), "");
}

// Patterns on which plain backtracking takes exponential time; each must
// give its verdict at once.
TEST_F(PatternMatcher, PathologicalPatternsFinish) {
    const std::string a255(255, 'a');
    const std::string y255(255, 'y');
    const VerdictCase cases[] = {
        {"a*a*a*a*a*a*a*a*[bc]", a255, 0},
        {"a*a*a*a*a*a*a*a*[bc]", std::string(254, 'a') + "c", 1},
        {"^a*a*a*a*a*a*a*a*a*a*$", a255, 1},
        {"^a*a*a*a*a*a*a*a*a*a*$", std::string(254, 'a') + "b", 0},
        {".*.*.*.*.*.*.*.*.*x", y255, 0},
        {".*.*.*.*.*.*.*.*.*[xz]", y255, 0},
        {"\\(.*\\)\\(.*\\)\\(.*\\)\\(.*\\)\\(.*\\)\\(.*\\)[xz]", y255, 0},
        {"a*a*a*a*a*a*a*a*\\(b\\)\\1", std::string(253, 'a') + "bc", 0},
        {"a*a*a*a*a*a*a*a*\\(b\\)\\1", std::string(253, 'a') + "bb", 1},
        {"\\(x\\)\\1*a*a*a*a*a*a*a*a*[bc]", "x" + std::string(254, 'a'), 0},
        {"\\(x\\)\\1*a*a*a*a*a*a*a*a*[bc]\\1", "x" + std::string(253, 'a') + "b", 0},
        {"\\(x\\)\\1*a*a*a*a*a*a*a*a*[bc]\\1", "x" + std::string(252, 'a') + "bx", 1},
    };
    for (const VerdictCase& c : cases) {
        SCOPED_TRACE(c.pattern);
        ASSERT_EQ(compile_pattern(bytes(c.pattern), program), nullptr);
        EXPECT_EQ(Matcher(program).match_line(bytes(c.subject)), c.verdict);
    }
}

}  // namespace
}  // namespace leaf
