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

// The verdict of a line fed in pieces of the given sizes (the last one
// repeated), stopping once the matcher has decided.
int fed_in_pieces(Matcher& matcher, const std::string& line, std::vector<size_t> sizes) {
    matcher.begin_line();
    size_t at = 0;
    for (size_t i = 0; at < line.size() && !matcher.decided(); ++i) {
        const size_t n = std::min(sizes[std::min(i, sizes.size() - 1)], line.size() - at);
        matcher.feed(bytes(line) + at, static_cast<int64_t>(n));
        at += n;
    }
    return matcher.finish();
}

// Each subject is also fed as a stream: byte by byte, in uneven pieces, and
// with empty pieces between; every way gives the same verdict.
void expect_verdicts(const std::vector<VerdictCase>& cases) {
    for (const VerdictCase& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " on \"" + c.subject + "\"");
        Program program;
        ASSERT_EQ(compile_pattern(bytes(c.pattern), program), nullptr);
        Matcher matcher(program);
        EXPECT_EQ(matcher.match_line(bytes(c.subject)), c.verdict);
        EXPECT_EQ(reference::match(program, bytes(c.subject)), c.verdict);
        EXPECT_EQ(fed_in_pieces(matcher, c.subject, {1}), c.verdict) << "byte by byte";
        EXPECT_EQ(fed_in_pieces(matcher, c.subject, {2, 0, 3, 1}), c.verdict) << "in pieces";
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
        {"\\(a*\\)\\1", "", 1},  // an empty line kept for the backtracker is no bytes at all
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

struct CaseRuleCase {
    const char* pattern;
    CaseRule rule;
    std::string subject;
    int verdict;
};

// Letters in either case where the program ignores it: literals, classes and
// their ranges (before negation), back-references; never a byte that is not
// an ASCII letter, though it may differ from one by the same bit.
TEST_F(PatternMatcher, CaseRules) {
    const CaseRule exact = CaseRule::exact;
    const CaseRule smart = CaseRule::smart;
    const CaseRule ignore = CaseRule::ignore;
    const CaseRuleCase cases[] = {
        {"abc", exact, "xABCx", 0},
        {"abc", ignore, "xAbCx", 1},
        {"ABC", ignore, "abc", 1},
        {"a.c", ignore, "AxC", 1},
        {"a*b", ignore, "AAaB", 1},
        {"^ab$", ignore, "aB", 1},
        {"[a-z]", exact, "Q", 0},
        {"[a-z]", ignore, "Q", 1},
        {"[A-Z]", ignore, "q", 1},
        {"[Z-a]", ignore, "z", 1},  // Z through a: Z, [ \ ] ^ _ ` and a
        {"[Z-a]", ignore, "{", 0},
        {"[^a]", ignore, "A", 0},
        {"[^a]", ignore, "Ab", 1},
        {"[^a-z]", ignore, "QZ", 0},
        {"[^a-z]*$", ignore, "Q", 1},
        {"x[^q]*y", ignore, "xQy", 0},
        {"x[^q]*y", ignore, "xzZy", 1},
        {"\\(ab\\)\\1", exact, "abAB", 0},
        {"\\(ab\\)\\1", ignore, "abAB", 1},
        {"\\(ab\\)\\1", ignore, "abAC", 0},
        {"\\(a\\)\\1*b", ignore, "aAaAb", 1},
        {"^\\(a*\\)b\\1$", ignore, "AAbaa", 1},
        {"^\\(a*\\)b\\1$", ignore, "AAbaaa", 0},
        {"@", ignore, "`", 0},    // 0x40 and 0x60
        {"\\[", ignore, "{", 0},  // 0x5b and 0x7b
        {"_", ignore, "\x7f", 0},
        {"\xe9", ignore, "\xc9", 0},  // Latin-1 letters are bytes like any other
        {"abc", smart, "ABC", 1},
        {"Abc", smart, "abc", 0},
        {"Abc", smart, "Abc", 1},
        {"\\Abc", smart, "abc", 0},  // an escaped capital keeps the case
        {"a[B]c", smart, "abc", 0},   // and so does a capital in a class
        {"a[B]c", smart, "aBc", 1},
        {"[A-Z]", smart, "q", 0},
        {"[a-z]", smart, "Q", 1},
        {"\\(ab\\)\\1", smart, "abAB", 1},
        {"^x", smart, "X", 1},
    };
    for (const CaseRuleCase& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " (rule " + std::to_string(static_cast<int>(c.rule)) +
                     ") on \"" + c.subject + "\"");
        Program program;
        ASSERT_EQ(compile_pattern(bytes(c.pattern), program, c.rule), nullptr);
        Matcher matcher(program);
        EXPECT_EQ(matcher.match_line(bytes(c.subject)), c.verdict);
        EXPECT_EQ(reference::match(program, bytes(c.subject)), c.verdict);
        EXPECT_EQ(fed_in_pieces(matcher, c.subject, {1}), c.verdict) << "byte by byte";
    }
}

struct ExtentCase {
    const char* pattern;
    std::string subject;
    int64_t from;
    int found;
    int64_t start;
    int64_t end;
};

// The leftmost match from an offset, and of those beginning there the
// longest; with back-references, the backtracker's own.
TEST_F(PatternMatcher, FindsTheExtentOfTheLeftmostMatch) {
    const std::string nul(1, '\0');
    const ExtentCase cases[] = {
        {"b", "abcb", 0, 1, 1, 2},
        {"b", "abcb", 2, 1, 3, 4},
        {"b", "abcb", 4, 0, 0, 0},
        {"b*", "abbb", 0, 1, 0, 0},  // leftmost first: empty at 0
        {"b*", "abbb", 1, 1, 1, 4},
        {"ab*", "xabbbc", 0, 1, 1, 5},
        {"a*ab", "aaab", 0, 1, 0, 4},
        {"x*", "", 0, 1, 0, 0},
        {"x*", "ab", 2, 1, 2, 2},
        {"x*", "ab", 3, 0, 0, 0},  // past the end
        {"$", "abc", 0, 1, 3, 3},
        {"c$", "cacc", 0, 1, 3, 4},
        {"^a", "aa", 0, 1, 0, 1},
        {"^a", "aa", 1, 0, 0, 0},  // ^ is the line's start, not from
        {"^a*", "aab", 0, 1, 0, 2},
        {"^$", "", 0, 1, 0, 0},
        {"a.*b", "axbybzb", 0, 1, 0, 7},
        {"[0-9][0-9]*", "ab123cd45", 0, 1, 2, 5},
        {"[0-9][0-9]*", "ab123cd45", 5, 1, 7, 9},
        {".*", "abc", 0, 1, 0, 3},
        {"ab*c*", "xacabbbc", 0, 1, 1, 3},  // the leftmost, though a longer one follows
        {"[^a]*x", "bbaxb", 0, 1, 3, 4},
        {"x[a-c]*[bc]*", "xabcbcy", 0, 1, 0, 6},
        {"a.b", "a" + nul + "b", 0, 1, 0, 3},
        {"needle", std::string(300, 'n') + "needle", 7, 1, 300, 306},
        {"\\(a*\\)b\\1", "caabaaa", 0, 1, 1, 6},
        {"\\(a*\\)b\\1", "aabaaa", 0, 1, 0, 5},
        {"\\(ab\\)\\1*", "xababab", 0, 1, 1, 7},
        {"\\(ab\\)\\1", "ab", 0, 0, 0, 0},
        {"\\1", "abc", 0, -1, 0, 0},
        {"\\(a\\)\\2", "bab", 0, -1, 0, 0},
        {"\\(a\\)\\2", "bbb", 0, 0, 0, 0},
    };
    for (const ExtentCase& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " on \"" + c.subject + "\" from " +
                     std::to_string(c.from));
        ASSERT_EQ(compile_pattern(bytes(c.pattern), program), nullptr);
        Matcher matcher(program);
        MatchExtent extent{-7, -7};
        EXPECT_EQ(matcher.find_match(bytes(c.subject), static_cast<int64_t>(c.subject.size()),
                                     c.from, extent),
                  c.found);
        if (c.found == 1) {
            EXPECT_EQ(extent.start, c.start);
            EXPECT_EQ(extent.end, c.end);
        }
        if (c.subject.find('\0') != std::string::npos) continue;
        int start = -7;
        int end = -7;
        EXPECT_EQ(reference::extent(program, bytes(c.subject), static_cast<int>(c.from), start, end),
                  c.found)
            << "the reference";
        if (c.found == 1) {
            EXPECT_EQ(start, c.start) << "the reference";
            EXPECT_EQ(end, c.end) << "the reference";
        }
    }
}

// Every extent of a line, one after the other, with an empty match stepped
// over as find_match says.
std::vector<std::pair<int64_t, int64_t>> every_match(Matcher& matcher, const std::string& line) {
    std::vector<std::pair<int64_t, int64_t>> out;
    const int64_t length = static_cast<int64_t>(line.size());
    MatchExtent extent;
    for (int64_t from = 0; matcher.find_match(bytes(line), length, from, extent) == 1;) {
        out.emplace_back(extent.start, extent.end);
        from = extent.end > extent.start ? extent.end : extent.end + 1;
    }
    return out;
}

TEST_F(PatternMatcher, WalksEveryMatchOfALine) {
    struct Case {
        const char* pattern;
        const char* line;
        std::vector<std::pair<int64_t, int64_t>> matches;
    };
    const Case cases[] = {
        {"x*", "axxb", {{0, 0}, {1, 3}, {3, 3}, {4, 4}}},
        {"o", "foo", {{1, 2}, {2, 3}}},
        {"[0-9][0-9]*", "1 22 333", {{0, 1}, {2, 4}, {5, 8}}},
        {"$", "ab", {{2, 2}}},
        {"^.", "abc", {{0, 1}}},
        {"\\(a\\)\\1", "aaaaa", {{0, 2}, {2, 4}}},
        {"q", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " on \"" + c.line + "\"");
        ASSERT_EQ(compile_pattern(bytes(c.pattern), program), nullptr);
        Matcher matcher(program);
        EXPECT_EQ(every_match(matcher, c.line), c.matches);
    }
}

// The bounds give -1, reported as such: the budget, and a line over what
// the backtracker keeps unless the rest of the program rules it out.
TEST_F(PatternMatcher, AnExtentBeyondTheBoundsIsMinusOne) {
    std::string pattern = "^";
    for (int n = 1; n <= 9; ++n) pattern += "\\(a*\\)";
    for (int n = 1; n <= 9; ++n) pattern += "\\" + std::to_string(n);
    pattern += "c";
    ASSERT_EQ(compile_pattern(bytes(pattern), program), nullptr);
    Matcher budget(program);
    const std::string line = std::string(255, 'a') + "c";
    MatchExtent extent;
    EXPECT_EQ(budget.find_match(bytes(line), static_cast<int64_t>(line.size()), 0, extent), -1);
    EXPECT_TRUE(budget.gave_up());
    EXPECT_EQ(budget.find_match(bytes(line), static_cast<int64_t>(line.size() - 1), 0, extent), 0)
        << "without the c: ruled out";
    EXPECT_FALSE(budget.gave_up());

    ASSERT_EQ(compile_pattern(bytes("\\(a\\)\\1*b"), program), nullptr);
    Matcher long_lines(program);
    const std::string too_long(static_cast<size_t>(Matcher::kept_line_limit), 'a');
    const std::string with_b = too_long + "b";
    const std::string with_c = too_long + "c";
    EXPECT_EQ(long_lines.find_match(bytes(with_b), static_cast<int64_t>(with_b.size()), 0, extent),
              -1);
    EXPECT_TRUE(long_lines.gave_up());
    EXPECT_EQ(long_lines.find_match(bytes(with_c), static_cast<int64_t>(with_c.size()), 0, extent),
              0);
    EXPECT_FALSE(long_lines.gave_up());

    // Without back-references a line of any length is searched whole.
    ASSERT_EQ(compile_pattern(bytes("a*b"), program), nullptr);
    Matcher simulated(program);
    EXPECT_EQ(simulated.find_match(bytes(with_b), static_cast<int64_t>(with_b.size()), 0, extent), 1);
    EXPECT_EQ(extent.start, 0);
    EXPECT_EQ(extent.end, static_cast<int64_t>(with_b.size()));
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

// Every run a matching line must hold, in the order of the program, the
// longest among them; what stands after a back-reference that cannot run is
// left out, as from the longest.
TEST_F(PatternMatcher, ListsEveryRequiredRun) {
    struct Case {
        const char* pattern;
        CaseRule rule;
        std::vector<std::string> runs;
    };
    const Case cases[] = {
        {".*", CaseRule::exact, {}},
        {"abc", CaseRule::exact, {"abc"}},
        {"ab*cd", CaseRule::exact, {"a", "cd"}},
        {"bundle.*404x", CaseRule::exact, {"bundle", "404x"}},
        {"a[b]c", CaseRule::exact, {"a", "c"}},
        {"\\(ab\\)\\1cde", CaseRule::exact, {"ab", "cde"}},
        {"xy\\2abcd\\(e\\)", CaseRule::exact, {"xy"}},
        {"^Foo.*BAR$", CaseRule::ignore, {"foo", "bar"}},
        {"[0-9][0-9]x", CaseRule::exact, {"x"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        ASSERT_EQ(compile_pattern(bytes(c.pattern), program, c.rule), nullptr);
        const Matcher matcher(program);
        const std::vector<std::string> runs(matcher.required_runs().begin(),
                                            matcher.required_runs().end());
        EXPECT_EQ(runs, c.runs);
    }
}

// The backtracker's steps on the last line: none for a program without
// back-references or a line the rest of the program rules out, some for a
// line it looks at, the whole budget for one it gives up on.
TEST_F(PatternMatcher, TellsTheBacktrackersStepsOnALine) {
    struct Case {
        const char* pattern;
        std::string line;
        int verdict;
        int64_t least;  // steps
        int64_t most;
    };
    const int64_t budget = Matcher::step_budget;
    const Case cases[] = {
        {"a*a*a*[bc]", std::string(200, 'a'), 0, 0, 0},
        {"\\(ab\\)\\1", "xyz", 0, 0, 0},
        {"\\(ab\\)\\1", "ab abab", 1, 1, 100},
        {"^\\(a*\\)\\(a*\\)\\(a*\\)\\(a*\\)\\(a*\\)\\1\\2\\3\\4\\5c", std::string(253, 'a') + "c",
         -1, budget, 2 * budget},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        ASSERT_EQ(compile_pattern(bytes(c.pattern), program), nullptr);
        Matcher matcher(program);
        EXPECT_EQ(matcher.match_line(bytes(c.line)), c.verdict);
        EXPECT_GE(matcher.steps_spent(), c.least);
        EXPECT_LE(matcher.steps_spent(), c.most);
        MatchExtent extent;
        EXPECT_EQ(matcher.find_match(bytes(c.line), static_cast<int64_t>(c.line.size()), 0, extent),
                  c.verdict)
            << "the extent";
        EXPECT_GE(matcher.steps_spent(), c.least) << "the extent";
        EXPECT_LE(matcher.steps_spent(), c.most) << "the extent";
    }
}

// Ignoring case, the run is in lower case and says so, so that a caller's
// search for it can take it in any case.
TEST_F(PatternMatcher, TheRequiredRunIgnoringCase) {
    struct Case {
        const char* pattern;
        CaseRule rule;
        const char* run;
        bool ignores_case;
    };
    const Case cases[] = {
        {"fooBAR[0-9]", CaseRule::exact, "fooBAR", false},
        {"fooBAR[0-9]", CaseRule::ignore, "foobar", true},
        {"fooBAR[0-9]", CaseRule::smart, "fooBAR", false},
        {"foo@[0-9]", CaseRule::smart, "foo@", true},
        {"x*Q_9", CaseRule::ignore, "q_9", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        ASSERT_EQ(compile_pattern(bytes(c.pattern), program, c.rule), nullptr);
        const Matcher matcher(program);
        EXPECT_EQ(matcher.longest_required_run(), c.run);
        EXPECT_EQ(matcher.required_run_ignores_case(), c.ignores_case);
    }
}

// A byte set as a test reads it: "any", one byte, or ranges in brackets
// (with ^ when it holds most bytes).
std::string describe(const ByteSet& set) {
    if (set.count() == 256) return "any";
    const bool negated = set.count() > 128;
    const ByteSet shown = negated ? set.complement() : set;
    std::string out;
    for (int c = 0; c < 256; ++c) {
        if (!shown.has(static_cast<uint8_t>(c))) continue;
        int last = c;
        while (last < 255 && shown.has(static_cast<uint8_t>(last + 1))) ++last;
        out += static_cast<char>(c);
        if (last > c) {
            out += '-';
            out += static_cast<char>(last);
        }
        c = last;
    }
    if (!negated && out.size() == 1) return out;
    return (negated ? "[^" : "[") + out + "]";
}

TEST_F(PatternMatcher, DescribesTheRunsNeighbours) {
    struct Case {
        const char* pattern;
        CaseRule rule;
        const char* run;
        const char* neighbours;  // "offset bytes" each, in order
    };
    const Case cases[] = {
        {"[0-9][0-9][0-9]x", CaseRule::exact, "x", "-3 [0-9], -2 [0-9], -1 [0-9]"},
        {"abc", CaseRule::exact, "abc", ""},
        {"a.bc[de]f*g", CaseRule::exact, "bc", "-2 a, -1 any, 2 [d-e]"},
        {"x[ab]cd", CaseRule::exact, "cd", "-2 x, -1 [a-b]"},
        {"ab\\(c\\)d.e", CaseRule::exact, "abcd", "4 any, 5 e"},  // groups passed over
        {"\\(x\\(ab\\)\\).cdef", CaseRule::exact, "cdef", "-4 x, -3 a, -2 b, -1 any"},
        {"[0-9]*xy[a-z]$", CaseRule::exact, "xy", "2 [a-z]"},
        {"[^a]z", CaseRule::exact, "z", "-1 [^a]"},
        {".*xy.z", CaseRule::exact, "xy", "2 any, 3 z"},
        {"^ab[cd]", CaseRule::exact, "ab", "2 [c-d]"},
        {"\\(a\\)bq\\1cd.", CaseRule::exact, "abq", ""},  // a back-reference ends them
        {"[pq]\\(a\\)b\\1*", CaseRule::exact, "ab", "-1 [p-q]"},
        {"q.\\1xyz", CaseRule::exact, "q", "1 any"},  // \1 cannot run: nothing past it
        {"a[x]BC", CaseRule::ignore, "bc", "-2 [Aa], -1 [Xx]"},
        {"[ab]*", CaseRule::exact, "", ""},
        {".", CaseRule::exact, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        ASSERT_EQ(compile_pattern(bytes(c.pattern), program, c.rule), nullptr);
        const Matcher matcher(program);
        EXPECT_EQ(matcher.longest_required_run(), c.run);
        std::string described;
        for (const RunNeighbour& n : matcher.run_neighbours()) {
            if (!described.empty()) described += ", ";
            described += std::to_string(n.offset) + " " + describe(n.bytes);
        }
        EXPECT_EQ(described, c.neighbours);
    }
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

// Lines of any length are matched whole: past 255 bytes, past what 16 bits
// count, and fed in pieces that split the match; ^ and $ only at the real
// ends.
TEST_F(PatternMatcher, LongLinesAreMatchedWhole) {
    const std::string a255(255, 'a');
    const std::string a40000(40000, 'a');
    const VerdictCase cases[] = {
        {"needle", std::string(250, 'a') + "needle", 1},
        {"a$", a255 + "zz", 0},
        {"z$", a255 + "zz", 1},
        {"^z", a255 + "zz", 0},
        {"^a*zz$", a255 + "zz", 1},
        {"b", a40000 + "b", 1},
        {"b", a40000, 0},
        {"^a*$", a40000, 1},
        {"^a*b", a40000 + "c", 0},
        {"\\(b\\)\\1", a40000 + "bb", 1},
        {"\\(b\\)\\1", a40000 + "bab", 0},
        {"\\(a\\)\\1b", a40000 + "b", 1},
        {"^\\(a*\\)b\\1$", a40000 + "b" + a40000, 1},
        {"^\\(a*\\)b\\1$", a40000 + "b" + a255, 0},
    };
    for (const VerdictCase& c : cases) {
        SCOPED_TRACE(c.pattern);
        ASSERT_EQ(compile_pattern(bytes(c.pattern), program), nullptr);
        Matcher matcher(program);
        EXPECT_EQ(matcher.match_line(bytes(c.subject)), c.verdict);
        EXPECT_EQ(fed_in_pieces(matcher, c.subject, {253, 7, 4096}), c.verdict);
        EXPECT_EQ(fed_in_pieces(matcher, c.subject, {1}), c.verdict);
    }
}

// The simulation skips over bytes where no match can begin, by memchr, by a
// look at the next few bytes or by the vector search: a match, or a byte
// that begins one and fails, at every place of lines up to 300 bytes,
// whole and in pieces, with the one-word and the longer simulation.
TEST_F(PatternMatcher, SkipsOnlyWhereNoMatchCanBegin) {
    const std::string padding = [] {
        std::string out;
        for (int i = 0; i < 70; ++i) out += "z*";
        return out;
    }();
    struct Case {
        std::string pattern;
        std::string match;   // a text it matches
        std::string almost;  // a text that begins like one and fails
    };
    const Case cases[] = {
        {"[0-9][0-9]x", "42x", "4x"},
        {"q[0-9]", "q7", "qq"},
        {"[^a-y]b", "zb", "zz"},
        {"[xz][0-9]*Q", "x12Q", "x12"},
        {"[0-9]" + padding + "x", "5x", "55"},
        {"[0-9]$", "9", "9a"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(compile_pattern(bytes(c.pattern), program), nullptr) << c.pattern;
        Matcher matcher(program);
        for (int length = 0; length <= 300; length += 1 + length / 16) {
            for (int at = 0; at + 3 <= length; at += 1 + at / 8) {
                for (bool matching : {true, false}) {
                    // Bytes that never begin a match, around the text.
                    std::string line(static_cast<size_t>(length), 'a');
                    const std::string& text = matching ? c.match : c.almost;
                    line.replace(static_cast<size_t>(at), text.size(), text);
                    line.resize(static_cast<size_t>(length));
                    SCOPED_TRACE(c.pattern + " on \"" + line + "\"");
                    const int expected = reference::match(program, bytes(line));
                    ASSERT_EQ(matcher.match_line(bytes(line)), expected);
                    ASSERT_EQ(fed_in_pieces(matcher, line, {37, 5, 100}), expected);
                }
            }
        }
    }
}

// A zero byte fed in a line is a character: '.' and negated classes match it,
// and the end of the line is where the feeding ended.
TEST_F(PatternMatcher, AZeroByteFedIsACharacter) {
    const std::string nul(1, '\0');
    const VerdictCase cases[] = {
        {"a.b", "a" + nul + "b", 1},
        {"a[^x]b", "a" + nul + "b", 1},
        {"a[a-z]b", "a" + nul + "b", 0},
        {"a$", "a" + nul, 0},
        {"a.$", "a" + nul, 1},
        {"needle", "ab" + nul + "needle", 1},
        {"^needle", nul + "needle", 0},
        {"\\(.\\)\\1", "x" + nul + nul, 1},
        {"x\\(.*\\)y\\1", "x" + nul + "y" + nul, 1},
        {"x\\(.*\\)y\\1$", "x" + nul + "y" + nul + nul, 0},
    };
    for (const VerdictCase& c : cases) {
        SCOPED_TRACE(c.pattern);
        ASSERT_EQ(compile_pattern(bytes(c.pattern), program), nullptr);
        Matcher matcher(program);
        EXPECT_EQ(fed_in_pieces(matcher, c.subject, {64}), c.verdict);
        EXPECT_EQ(fed_in_pieces(matcher, c.subject, {1}), c.verdict);
    }
}

// Once decided, the verdict stands whatever would follow: the rest of the
// line need not be fed. A program with back-references is decided early only
// where no match is possible.
TEST_F(PatternMatcher, DecidesAsSoonAsTheVerdictIsKnown) {
    struct Case {
        const char* pattern;
        std::string fed;
        bool decided;
        int verdict;
    };
    const Case cases[] = {
        {"ab", "xxab", true, 1},
        {"ab", "xxa", false, 0},
        {"^ab", "xb", true, 0},
        {"^ab", "a", false, 0},
        {"x*", "", true, 1},
        {"ab$", "xxab", false, 1},
        {"\\(a\\)\\1", "aa", false, 1},
        {"^\\(a\\)\\1", "b", true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern + std::string(" after \"") + c.fed + "\"");
        ASSERT_EQ(compile_pattern(bytes(c.pattern), program), nullptr);
        Matcher matcher(program);
        matcher.begin_line();
        matcher.feed(bytes(c.fed), static_cast<int64_t>(c.fed.size()));
        EXPECT_EQ(matcher.decided(), c.decided);
        EXPECT_EQ(matcher.finish(), c.verdict);
    }
}

// Two to nine starred groups read back, then 'c': a line of n 'a' and a 'c'
// matches exactly when n is even (the first group takes half), one without
// the 'c' never. The lines without it are rejected at once; on the others
// the backtracker must try the ways of splitting the a's among the groups,
// which grow as a power of n. Where they outgrow the step budget the verdict
// is -1, from the bound, and never a wrong 0 or 1; each row takes at most the
// budget's time.
TEST_F(PatternMatcher, BackReferencesToStarredGroupsEndWithinTheBudget) {
    struct Case {
        int groups;
        int length;
        bool final_c;
        int verdict;
    };
    std::vector<Case> cases;
    for (int groups = 2; groups <= 9; ++groups) {
        for (int length : {255, 10000}) {
            cases.push_back({groups, length, false, 0});
            // Only two groups on the short line are settled within the budget.
            cases.push_back({groups, length, true, groups == 2 && length == 255 ? 0 : -1});
        }
    }
    for (const Case& c : cases) {
        std::string pattern = "^";
        for (int n = 1; n <= c.groups; ++n) pattern += "\\(a*\\)";
        for (int n = 1; n <= c.groups; ++n) pattern += "\\" + std::to_string(n);
        pattern += "c";
        const std::string line =
            std::string(static_cast<size_t>(c.length), 'a') + (c.final_c ? "c" : "");
        SCOPED_TRACE(pattern + " on " + std::to_string(c.length) + " a" +
                     (c.final_c ? " and c" : ""));
        ASSERT_EQ(compile_pattern(bytes(pattern), program), nullptr);
        Matcher matcher(program);
        const int verdict = matcher.match_line(bytes(line));
        EXPECT_EQ(verdict, c.verdict);
        EXPECT_EQ(matcher.gave_up(), verdict < 0);
        const int truth = c.final_c && c.length % 2 == 0 ? 1 : 0;
        if (verdict >= 0) {
            EXPECT_EQ(verdict, truth);
        }
    }
    // Settled where the budget allows: two groups on 254 a and a c.
    ASSERT_EQ(compile_pattern(bytes("^\\(a*\\)\\(a*\\)\\1\\2c"), program), nullptr);
    Matcher two(program);
    EXPECT_EQ(two.match_line(bytes(std::string(254, 'a') + "c")), 1);
    EXPECT_FALSE(two.gave_up());
}

// The bounds give -1 only where they are reached: a back-reference to a group
// without an end is the program's own -1, and a line over what is kept for
// the backtracker gives -1 only when the rest of the program does not already
// rule it out.
TEST_F(PatternMatcher, BoundsAreToldFromTheProgramsOwnFailure) {
    ASSERT_EQ(compile_pattern(bytes("\\1"), program), nullptr);
    Matcher unended(program);
    EXPECT_EQ(unended.match_line(bytes("abc")), -1);
    EXPECT_FALSE(unended.gave_up());

    const std::string too_long(static_cast<size_t>(Matcher::kept_line_limit), 'a');
    ASSERT_EQ(compile_pattern(bytes("\\(a\\)\\1*b"), program), nullptr);
    Matcher long_lines(program);
    EXPECT_EQ(fed_in_pieces(long_lines, too_long + "b", {65536}), -1);
    EXPECT_TRUE(long_lines.gave_up());
    EXPECT_EQ(fed_in_pieces(long_lines, too_long + "c", {65536}), 0) << "no b: ruled out";
    EXPECT_FALSE(long_lines.gave_up());
    EXPECT_EQ(fed_in_pieces(long_lines, too_long.substr(1) + "b", {65536}), 1) << "kept whole";
    EXPECT_FALSE(long_lines.gave_up());
}

}  // namespace
}  // namespace leaf
