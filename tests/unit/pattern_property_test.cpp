// The matcher with all its shortcuts against the plain backtracking
// reference, over random patterns and random short lines, given whole and
// as a stream of two pieces; every match of each line, walked; and the run
// with its neighbours in every line that does not give 0.
#include <gtest/gtest.h>

#include <cctype>
#include <random>
#include <string>
#include <string_view>

#include "pattern/compiler.h"
#include "pattern/matcher.h"
#include "pattern/program.h"
#include "reference_matcher.h"

namespace leaf {
namespace {

// Patterns over the alphabet {a, b, c}: literals, '.', classes (plain,
// negated, ranges), stars, groups and back-references (also to groups that
// are still open, come later or do not exist), a leading ^, a trailing $, and
// now and then a stray * or $ that stands for itself. With padding, every
// item is preceded by that many 'z*', which never consume on lines over
// {a, b, c} but make long programs with many live positions.
class PatternGenerator {
public:
    // With mixed_case, a third of the letters of patterns and lines are
    // capitals.
    PatternGenerator(uint32_t seed, int padding, bool mixed_case = false)
        : random_(seed), padding_(padding), mixed_case_(mixed_case) {}

    std::string pattern() {
        groups_ = 0;
        closed_ = 0;
        std::string out;
        if (chance(4)) out += '^';
        if (chance(12)) out += '*';
        items(out, 0);
        if (chance(4)) out += '$';
        return mixed(out);
    }

    std::string subject() {
        std::string out;
        int length = pick(11);
        for (int i = 0; i < length; ++i) out += "aabbc"[pick(5)];
        return mixed(out);
    }

private:
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }
    bool chance(int one_in) { return pick(one_in) == 0; }

    void items(std::string& out, int depth) {
        int count = 1 + pick(depth == 0 ? 5 : 3);
        for (int i = 0; i < count; ++i) item(out, depth);
    }

    void item(std::string& out, int depth) {
        for (int i = 0; i < padding_; ++i) out += "z*";
        int kind = pick(depth < 2 ? 12 : 9);
        switch (kind) {
        case 0: case 1: case 2: out += "abc"[pick(3)]; break;
        case 3: out += '.'; break;
        case 4: {
            static const char* const classes[] = {"[ab]", "[^a]", "[a-b]", "[^bc]", "[]a]", "[c-a]"};
            out += classes[pick(6)];
            break;
        }
        case 5: case 6: {
            // Mostly a group already closed; now and then any of the first
            // three, which may be open, later or missing.
            if (closed_ == 0 && !chance(4)) {
                out += "abc"[pick(3)];
                break;
            }
            int group = closed_ > 0 && !chance(4) ? closed_group_[pick(closed_)] : pick(3);
            out += "\\";
            out += static_cast<char>('1' + group);
            break;
        }
        case 7: out += chance(2) ? "$" : "\\*"; break;
        case 8: out += ".*"; break;
        default: {
            int group = groups_++;
            out += "\\(";
            items(out, depth + 1);
            out += "\\)";
            if (group < 3) closed_group_[closed_++] = group;
            break;
        }
        }
        if (chance(3)) out += '*';
    }

    std::string mixed(std::string text) {
        if (!mixed_case_) return text;
        for (char& c : text) {
            if (c >= 'a' && c <= 'z' && chance(3)) c = static_cast<char>(c - 'a' + 'A');
        }
        return text;
    }

    std::mt19937 random_;
    int padding_;
    bool mixed_case_;
    int groups_ = 0;     // groups opened so far
    int closed_group_[3] = {};  // numbers of the first three groups, once closed
    int closed_ = 0;
};

struct Tally {
    int extents = 0;          // matches walked and found where the reference found them
    int extents_skipped = 0;  // lines whose longest matches the reference could not afford
    int compiled = 0;
    int long_programs = 0;  // more than 64 items that consume
    int with_backrefs = 0;
    int backref_matches = 0;  // lines matched by a program with back-references
    int seen[3] = {};         // verdicts -1, 0, 1
};

// Whether the line holds the required run (in any case, where it says so)
// at a place where every neighbour's byte is in its set.
bool holds_run(const Matcher& matcher, std::string line) {
    if (matcher.required_run_ignores_case()) {
        for (char& c : line) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    const std::string_view run = matcher.longest_required_run();
    for (size_t at = line.find(run); at != std::string::npos; at = line.find(run, at + 1)) {
        bool all = true;
        for (const RunNeighbour& n : matcher.run_neighbours()) {
            const int64_t q = static_cast<int64_t>(at) + n.offset;
            all = all && q >= 0 && q < static_cast<int64_t>(line.size()) &&
                  n.bytes.has(static_cast<uint8_t>(line[static_cast<size_t>(q)]));
        }
        if (all) return true;
    }
    return false;
}

// Every match of the line, one after the other, from the matcher and from
// the reference: the same extents, and the same verdict where the walk
// stops. False when they differ.
bool same_extents(Matcher& matcher, const Program& program, const std::string& subject,
                  Tally& tally) {
    const uint8_t* text = reinterpret_cast<const uint8_t*>(subject.c_str());
    const int64_t length = static_cast<int64_t>(subject.size());
    int walked = 0;
    for (int64_t from = 0;;) {
        int start = 0;
        int end = 0;
        const int expected = reference::extent(program, text, static_cast<int>(from), start, end);
        if (expected == -2) {
            ++tally.extents_skipped;
            return true;
        }
        MatchExtent extent{-7, -7};
        const int found = matcher.find_match(text, length, from, extent);
        EXPECT_EQ(found, expected) << "from " << from;
        if (found != expected) return false;
        if (found != 1) break;
        EXPECT_EQ(extent.start, start) << "from " << from;
        EXPECT_EQ(extent.end, end) << "from " << from;
        if (extent.start != start || extent.end != end) return false;
        ++walked;
        from = end > start ? end : end + 1;
    }
    tally.extents += walked;
    return true;
}

// Runs rounds random patterns over 40 random lines each; stops at the first
// verdict that differs from the reference.
Tally compare_with_reference(PatternGenerator& generate, int rounds,
                            CaseRule rule = CaseRule::exact) {
    Tally tally;
    for (int round = 0; round < rounds; ++round) {
        Program program;
        std::string pattern = generate.pattern();
        if (compile_pattern(reinterpret_cast<const uint8_t*>(pattern.c_str()), program, rule) !=
            nullptr)
            continue;
        ++tally.compiled;
        Matcher matcher(program);
        std::string listing = print_program(program);
        bool backrefs = listing.find("backref") != std::string::npos;
        if (backrefs) ++tally.with_backrefs;
        int consuming = 0;
        for (size_t at = listing.find("literal"); at != std::string::npos;
             at = listing.find("literal", at + 1)) {
            ++consuming;
        }
        if (consuming > 64) ++tally.long_programs;
        std::string run(matcher.longest_required_run());
        for (int line = 0; line < 40; ++line) {
            std::string subject = generate.subject();
            const uint8_t* text = reinterpret_cast<const uint8_t*>(subject.c_str());
            int expected = reference::match(program, text);
            int verdict = matcher.match_line(text);
            EXPECT_EQ(verdict, expected) << "pattern " << pattern << " on \"" << subject << "\"\n"
                                         << listing;
            if (verdict != expected) return tally;
            // The same line as a stream, split in the middle and fed
            // until the matcher has decided.
            const size_t split = subject.size() / 2;
            matcher.begin_line();
            matcher.feed(text, static_cast<int64_t>(split));
            if (!matcher.decided())
                matcher.feed(text + split, static_cast<int64_t>(subject.size() - split));
            EXPECT_EQ(matcher.finish(), expected) << "pattern " << pattern << " on \"" << subject
                                                  << "\" fed in two pieces\n" << listing;
            const bool walked = same_extents(matcher, program, subject, tally);
            EXPECT_TRUE(walked) << "pattern " << pattern << " on \"" << subject
                                << "\": the extents differ\n" << listing;
            if (!walked) return tally;
            ++tally.seen[verdict + 1];
            if (backrefs && verdict == 1) ++tally.backref_matches;
            if (verdict != 0) {
                EXPECT_TRUE(holds_run(matcher, subject))
                    << "pattern " << pattern << " on \"" << subject << "\" lacks \"" << run
                    << "\" with its neighbours";
            }
        }
    }
    return tally;
}

TEST(PatternProperty, ShortcutsGiveTheReferenceVerdicts) {
    PatternGenerator generate(20240611, 0);
    Tally tally = compare_with_reference(generate, 8000);
    // The generator must reach every verdict, and back-references that match.
    EXPECT_GT(tally.compiled, 4000);
    EXPECT_GT(tally.with_backrefs, 1000);
    EXPECT_GT(tally.backref_matches, 1000);
    EXPECT_GT(tally.seen[0], 10000);
    EXPECT_GT(tally.seen[1], 50000);
    EXPECT_GT(tally.seen[2], 20000);
    EXPECT_GT(tally.extents, 50000);
    EXPECT_LT(tally.extents_skipped, 3000);
}

TEST(PatternProperty, LongProgramsGiveTheReferenceVerdicts) {
    PatternGenerator generate(77, 14);
    Tally tally = compare_with_reference(generate, 1500);
    EXPECT_GT(tally.long_programs, 300);
    EXPECT_GT(tally.with_backrefs, 100);
    EXPECT_GT(tally.seen[0], 1000);
    EXPECT_GT(tally.seen[1], 5000);
    EXPECT_GT(tally.seen[2], 5000);
    EXPECT_GT(tally.extents, 10000);
}

// Capitals in patterns and lines, the case ignored: every engine folds the
// same letters as the reference, the required run included.
TEST(PatternProperty, IgnoringCaseGivesTheReferenceVerdicts) {
    PatternGenerator generate(4242, 0, true);
    Tally tally = compare_with_reference(generate, 4000, CaseRule::ignore);
    EXPECT_GT(tally.compiled, 2000);
    EXPECT_GT(tally.backref_matches, 500);
    EXPECT_GT(tally.seen[0], 5000);
    EXPECT_GT(tally.seen[1], 25000);
    EXPECT_GT(tally.seen[2], 10000);
    EXPECT_GT(tally.extents, 20000);
}

}  // namespace
}  // namespace leaf
