// The block scanner: its vector pass against a byte-by-byte reading of the
// same blocks on every instruction set, where the run stands and where it
// does not, the bytes that need the shown-text filter, and the promise the
// search relies on: no line that the matcher finds is passed over.
#include "commands/block_scan.h"

#include <gtest/gtest.h>

#include <hwy/targets.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "pattern/compiler.h"
#include "pattern/matcher.h"
#include "platform/vectors.h"

namespace leaf {
namespace {

// The text's bytes, a zero after them.
const uint8_t* bytes(const std::string& text) { return reinterpret_cast<const uint8_t*>(text.c_str()); }

struct Compiled {
    Program program;
    std::unique_ptr<Matcher> matcher;
    std::unique_ptr<BlockScanner> scanner;
};

// The scanner takes its vectors from the first byte unless told otherwise.
std::unique_ptr<Compiled> compile(const char* pattern, CaseRule rule = CaseRule::exact,
                                  int64_t portable = 0) {
    auto c = std::make_unique<Compiled>();
    EXPECT_EQ(compile_pattern(reinterpret_cast<const uint8_t*>(pattern), c->program, rule),
              nullptr)
        << pattern;
    c->matcher = std::make_unique<Matcher>(c->program);
    c->scanner = std::make_unique<BlockScanner>(*c->matcher, portable);
    return c;
}

// The scan a byte at a time.
BlockScanner::Stop plain_next(const BlockScanner& scanner, const uint8_t* text, int64_t from,
                              int64_t n) {
    int64_t line_feeds = 0;
    for (int64_t p = from; p < n; ++p) {
        const uint8_t c = text[p];
        if (c == '\n') {
            ++line_feeds;
            continue;
        }
        if (c == 0x1b || c == '\b' || (c == '\r' && text[p + 1] != '\n')) return {p, line_feeds};
        if (scanner.has_run() && scanner.stands_at(text, from, n, p)) return {p, line_feeds};
    }
    return {n, line_feeds};
}

// The instruction sets this build made that the processor runs, and the
// portable code.
std::vector<int64_t> vector_targets() {
    std::vector<int64_t> targets;
    const int64_t all = (supported_vector_targets() & HWY_TARGETS) | (HWY_TARGETS & HWY_SCALAR);
    for (int64_t rest = all; rest != 0; rest &= rest - 1) targets.push_back(rest & -rest);
    return targets;
}

TEST(BlockScan, StopsWhereTheRunStandsWithItsNeighbours) {
    struct Case {
        const char* pattern;
        CaseRule rule;
        std::string text;  // whole lines
        int64_t from;
        int64_t at;  // where the scan stops; the text's length for nowhere
        int64_t line_feeds;
    };
    const Case cases[] = {
        {"needle", CaseRule::exact, "hay\nhay needle\n", 0, 8, 1},
        {"needle", CaseRule::exact, "hay\nhay needl\ne\n", 0, 16, 3},
        {"needle", CaseRule::exact, "NEEDLE\n", 0, 7, 1},
        {"needle", CaseRule::ignore, "x\nNeEdLe\n", 0, 2, 1},
        {"NEEDLE", CaseRule::smart, "needle\n", 0, 7, 1},
        {"[0-9][0-9][0-9]x", CaseRule::exact, "index 12x 1x\n123x\n", 0, 16, 1},
        {"[0-9][0-9][0-9]x", CaseRule::exact, "1\n23x\n", 0, 6, 2},  // the digits across a line feed
        {"handle[0-9]", CaseRule::exact, "handle it\nhandle7\n", 0, 10, 1},
        {"handle[0-9]", CaseRule::exact, "handle\n7\n", 0, 9, 2},
        {"a.b", CaseRule::exact, "a\nb\naxb\n", 0, 4, 2},  // '.' is never the line feed
        {"xy", CaseRule::exact, "axy\n", 2, 4, 1},          // from is past the run's start
        {"[^q]xy", CaseRule::exact, "xy\nzxy\n", 0, 4, 1},  // the neighbour before the line
        {"[^q]xy", CaseRule::exact, "zxy\n", 1, 4, 1},      // or before from
        {"^xy", CaseRule::exact, "axy\n", 0, 1, 0},         // where the line begins is the matcher's
        {"x*", CaseRule::exact, "abc\ndef\n", 0, 8, 2},     // no run: only the filter's bytes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern + std::string(" in ") + c.text);
        const auto compiled = compile(c.pattern, c.rule);
        const auto n = static_cast<int64_t>(c.text.size());
        const BlockScanner::Stop stop = compiled->scanner->next(bytes(c.text), c.from, n);
        EXPECT_EQ(stop.at, c.at);
        EXPECT_EQ(stop.line_feeds, c.line_feeds);
    }
}

// ESC and backspace (colour sequences, overstrike) and a carriage return that
// the reader drops from inside a line make the line shown differ from its
// bytes: the scan stops there, whatever the pattern. A carriage return before
// a line feed drops nothing that matters.
TEST(BlockScan, StopsAtTheBytesTheFilterNeeds) {
    struct Case {
        std::string text;
        int64_t at;
    };
    const Case cases[] = {
        {"plain\nne\x1b[1medle\n", 8},
        {"plain\nn\bne\n", 7},
        {"plain\nnee\rdle\n", 9},
        {"plain\r\nline\r\n", 13},
        {"plain\r\r\nline\n", 5},  // the first return is before another: looked at
    };
    const auto compiled = compile("zzz");
    for (const Case& c : cases) {
        const auto n = static_cast<int64_t>(c.text.size());
        EXPECT_EQ(compiled->scanner->next(bytes(c.text), 0, n).at, c.at) << c.text;
    }
}

// Blocks of random lines over the patterns' own letters, with needles, case
// changes, filter bytes and long stretches, searched from random places:
// every instruction set stops where the byte loop stops, with the same count.
TEST(BlockScan, VectorsAgreeWithTheByteLoopOnEveryInstructionSet) {
    struct Pattern {
        const char* text;
        CaseRule rule;
    };
    const Pattern patterns[] = {
        {"needle", CaseRule::exact},  {"needle", CaseRule::ignore},  {"[0-9][0-9][0-9]x", CaseRule::exact},
        {"handle[0-9]", CaseRule::exact}, {"e", CaseRule::exact},  {"NeD.[a-e]", CaseRule::ignore},
        {"[^a]d\\(l\\)e", CaseRule::exact}, {"x*", CaseRule::exact}, {"dl.*x", CaseRule::smart},
    };
    std::mt19937 random(5);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<uint32_t>(n)); };
    std::vector<std::string> blocks;
    for (int b = 0; b < 12; ++b) {
        static const char letters[] = "needlhaNEDL0123456789x  ";
        std::string text;
        const int size = b < 4 ? 50 + pick(200) : 3000 + pick(5000);
        while (static_cast<int>(text.size()) < size) {
            switch (pick(40)) {
            case 0: text += "\x1b[1m"; break;
            case 1: text += "\b"; break;
            case 2: text += "\r"; break;
            case 3: text += "\r\n"; break;
            case 4: text += "needle"; break;
            case 5: text += "handle7"; break;
            case 6: text += "123x"; break;
            case 7: text += std::string(static_cast<size_t>(pick(300)), 'y'); break;
            default: text += letters[pick(sizeof letters - 1)]; break;
            }
            if (pick(12) == 0) text += '\n';
        }
        text += '\n';
        blocks.push_back(text);
    }
    for (int64_t target : vector_targets()) {
        SCOPED_TRACE(hwy::TargetName(target));
        set_vector_targets_for_test(target);
        for (const Pattern& pattern : patterns) {
            SCOPED_TRACE(pattern.text);
            const auto compiled = compile(pattern.text, pattern.rule);
            const BlockScanner& scanner = *compiled->scanner;
            for (const std::string& block : blocks) {
                const auto n = static_cast<int64_t>(block.size());
                for (int k = 0; k < 20; ++k) {
                    const int64_t from = k == 0 ? 0 : pick(static_cast<int>(n));
                    // Stop after stop through the block, as the search goes on.
                    for (int64_t at = from; at < n;) {
                        const BlockScanner::Stop got = scanner.next(bytes(block), at, n);
                        const BlockScanner::Stop want = plain_next(scanner, bytes(block), at, n);
                        ASSERT_EQ(got.at, want.at) << "from " << at;
                        ASSERT_EQ(got.line_feeds, want.line_feeds) << "from " << at;
                        at = got.at + 1;
                    }
                }
            }
        }
    }
    set_vector_targets_for_test(0);
}

// A plain line (no byte the filter needs) that the matcher finds holds a place
// where the scan stops: the prefilter passes over no match, for every case
// rule.
TEST(BlockScan, PassesOverNoLineTheMatcherFinds) {
    const char* patterns[] = {"needle",  "NEEDLE",   "[0-9][0-9]x", "[A-C]d",   "a[^B]c",
                              "x.y",     "\\(ab\\)\\1", "^ab*c$",     "q[a-z]Z*r", "[^a-z]z"};
    const CaseRule rules[] = {CaseRule::exact, CaseRule::smart, CaseRule::ignore};
    // Lines of pieces near the patterns' matches and random letters; some
    // lines are one piece alone.
    const char* pieces[] = {"needle", "NEEDLE", "NeedLE", "neEdl", "12x",  "1x",   "Ad",
                            "bd",     "aBc",    "abc",    "xzy",   "x y",  "abab", "ABab",
                            "ac",     "abbbc",  "qaZZr",  "qbr",   "Qar",  " z",   "5z"};
    std::mt19937 random(9);
    auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
    std::vector<std::string> lines;
    for (int i = 0; i < 3000; ++i) {
        static const char letters[] = "needlNEDLabcABC0123xyzZqQr ";
        std::string line;
        const size_t parts = pick(6);
        for (size_t k = 0; k < parts; ++k) {
            if (pick(2)) line += pieces[pick(std::size(pieces))];
            else line += letters[pick(sizeof letters - 1)];
        }
        lines.push_back(line);
    }
    for (const char* pattern : patterns) {
        for (CaseRule rule : rules) {
            SCOPED_TRACE(pattern + std::string(" rule ") + std::to_string(static_cast<int>(rule)));
            const auto compiled = compile(pattern, rule);
            int found = 0;
            for (const std::string& line : lines) {
                const std::string text = line + "\n";
                const auto n = static_cast<int64_t>(text.size());
                if (compiled->matcher->match_line(bytes(line)) != 1) continue;
                ++found;
                EXPECT_LT(compiled->scanner->next(bytes(text), 0, n).at, n) << line;
            }
            EXPECT_GT(found, 0) << "the lines hold matches of every pattern";
        }
    }
}

}  // namespace
}  // namespace leaf
