// The pattern compiler and matcher over random patterns and lines.
//
// Input: the pattern up to the first newline (a zero byte ends it early, as
// it ends a C string), then the subject lines, separated by newlines, whole.
// Every text is copied into a heap block of exactly its size, so that
// AddressSanitizer sees a read past its end.
//
// A compiled program must be well formed. On every line up to its first zero
// byte the matcher's verdict must equal the plain backtracking reference's;
// the reference takes time exponential in the number of starred items, so it
// is consulted only where its work is bounded (see reference_affordable).
// The whole line, zero bytes included, fed to the matcher in pieces (cut
// where the input's own bytes say) must give the verdict it gives fed in one
// piece, and a line that does not give 0 must hold the required run. A
// program with back-references is run on a line the reference cannot afford
// only once per input: the backtracker ends such a line by its step budget,
// which takes a tenth of a second, and the fuzzer is here to find faults.
// Every match of a line, walked from its start, must have the reference's
// extent, and a line that does not give 0 must hold the run with its
// neighbours, and every other required run. All of it is checked again with
// the program compiled to ignore case.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "pattern/compiler.h"
#include "pattern/matcher.h"
#include "pattern/program.h"
#include "reference_matcher.h"

namespace {

// Calls of the reference's match step that one line may cost at most.
constexpr double reference_budget = 1 << 20;

[[noreturn]] void fail(const char* what, const leaf::Program& program, std::string_view pattern,
                       std::string_view subject) {
    std::fprintf(stderr, "%s\npattern: \"%.*s\"\nsubject: \"%.*s\"\nprogram:\n%s\n", what,
                 static_cast<int>(pattern.size()), pattern.data(),
                 static_cast<int>(subject.size()), subject.data(),
                 leaf::print_program(program).c_str());
    std::abort();
}

// A zero-terminated copy in a block of its own size.
std::unique_ptr<uint8_t[]> exact_copy(std::string_view text) {
    auto copy = std::make_unique<uint8_t[]>(text.size() + 1);
    std::memcpy(copy.get(), text.data(), text.size());
    copy[text.size()] = 0;
    return copy;
}

// Walks the program as the compiler must have laid it out: known opcodes
// only, every operand inside the buffer, group numbers 0-8 with each group
// started once before it ends once, classes of 1 to 254 members, and the end
// item last. Returns the number of starred items, or -1 when the program is
// not well formed; backrefs tells whether it has back-references.
int check_program(const leaf::Program& compiled, bool& backrefs) {
    const uint8_t* program = compiled.code;
    backrefs = false;
    bool started[leaf::group_count] = {};
    bool ended[leaf::group_count] = {};
    int stars = 0;
    int p = 0;
    while (p < leaf::program_size) {
        uint8_t op = program[p];
        switch (op) {
        case leaf::op_end:
            return p + 1 < leaf::program_size && program[p + 1] == 0 ? stars : -1;
        case leaf::op_any:
        case leaf::op_end_of_line:
            p += 1;
            continue;
        case leaf::op_any_star:
            ++stars;
            p += 1;
            continue;
        case leaf::op_literal:
        case leaf::op_literal_star:
            stars += op & 1;
            p += 2;
            continue;
        case leaf::op_class:
        case leaf::op_class_star:
        case leaf::op_negated_class:
        case leaf::op_negated_class_star: {
            if (p + 1 >= leaf::program_size) return -1;
            int length = program[p + 1];
            if (length < 2) return -1;
            stars += op & 1;
            p += 1 + length;
            continue;
        }
        case leaf::op_group_start:
        case leaf::op_group_end:
        case leaf::op_backref:
        case leaf::op_backref_star: {
            if (p + 1 >= leaf::program_size) return -1;
            int n = program[p + 1];
            if (n >= leaf::group_count) return -1;
            if (op == leaf::op_group_start) {
                if (started[n]) return -1;
                started[n] = true;
            } else if (op == leaf::op_group_end) {
                if (!started[n] || ended[n]) return -1;
                ended[n] = true;
            }
            stars += op == leaf::op_backref_star;
            backrefs = backrefs || op == leaf::op_backref || op == leaf::op_backref_star;
            p += 2;
            continue;
        }
        default:
            return -1;
        }
    }
    return -1;
}

// Each starred item tries at most length + 1 positions, at each of the
// length + 1 start positions, and the program only moves forward, so the
// reference makes at most (length + 1)^(stars + 1) match steps.
bool reference_affordable(int stars, size_t length) {
    double work = 1;
    for (int i = 0; i <= stars; ++i) {
        work *= static_cast<double>(length + 1);
        if (work > reference_budget) return false;
    }
    return true;
}

// Whether the line holds the run, in any case where fold says so (the run
// is then in lower case).
bool holds(std::string_view line, const std::string& run, bool fold) {
    if (!fold) return line.find(run) != std::string_view::npos;
    std::string lowered(line);
    for (char& c : lowered) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lowered.find(run) != std::string::npos;
}

// Whether the line holds the required run at a place where every
// neighbour's byte is in its set.
bool neighbours_hold(const leaf::Matcher& matcher, std::string_view line) {
    std::string searched(line);
    if (matcher.required_run_ignores_case()) {
        for (char& c : searched) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
    }
    const std::string_view run = matcher.longest_required_run();
    for (size_t at = searched.find(run); at != std::string::npos; at = searched.find(run, at + 1)) {
        bool all = true;
        for (const leaf::RunNeighbour& n : matcher.run_neighbours()) {
            const int64_t q = static_cast<int64_t>(at) + n.offset;
            all = all && q >= 0 && q < static_cast<int64_t>(searched.size()) &&
                  n.bytes.has(static_cast<uint8_t>(line[static_cast<size_t>(q)]));
        }
        if (all) return true;
    }
    return false;
}

// The line with its zero bytes, fed in one piece and then in pieces whose
// sizes come from the line's own bytes (each piece in a block of its own
// size), until the matcher has decided: the same verdict both ways.
void check_pieces(leaf::Matcher& matcher, const leaf::Program& program, std::string_view pattern,
                  std::string_view whole, const std::string& required, bool fold) {
    auto line = exact_copy(whole);
    matcher.begin_line();
    matcher.feed(line.get(), static_cast<int64_t>(whole.size()));
    const int verdict = matcher.finish();
    if (verdict != 0 && !holds(whole, required, fold))
        fail("a matching line with zero bytes lacks the required run", program, pattern, whole);
    matcher.begin_line();
    size_t at = 0;
    while (at < whole.size() && !matcher.decided()) {
        const size_t n =
            std::min<size_t>(whole.size() - at, 1 + static_cast<uint8_t>(whole[at]) % 7);
        auto piece = exact_copy(whole.substr(at, n));
        matcher.feed(piece.get(), static_cast<int64_t>(n));
        at += n;
    }
    if (matcher.finish() != verdict)
        fail("fed in pieces, another verdict", program, pattern, whole);
}

// Every match of the line walked, one after the other (an empty one
// stepped over), against the reference's extents, where it can afford them.
void check_extents(leaf::Matcher& matcher, const leaf::Program& program, std::string_view pattern,
                   std::string_view line, const uint8_t* subject) {
    const int64_t length = static_cast<int64_t>(line.size());
    for (int64_t from = 0;;) {
        int start = 0;
        int end = 0;
        const int expected =
            leaf::reference::extent(program, subject, static_cast<int>(from), start, end);
        if (expected == -2) return;
        leaf::MatchExtent extent;
        const int found = matcher.find_match(subject, length, from, extent);
        if (found != expected) fail("find_match gives another verdict", program, pattern, line);
        if (found != 1) return;
        if (extent.start != start || extent.end != end)
            fail("find_match gives another extent", program, pattern, line);
        from = end > start ? end : end + 1;
    }
}

// The matcher on every line of the input, as the header says.
void check_lines(const leaf::Program& program, std::string_view pattern, std::string_view rest,
                 int stars, bool backrefs) {
    leaf::Matcher matcher(program);
    std::string required(matcher.longest_required_run());
    const bool fold = matcher.required_run_ignores_case();
    bool budget_tried = false;
    for (;;) {
        size_t end = rest.find('\n');
        const std::string_view whole = rest.substr(0, end);
        const std::string_view line = whole.substr(0, whole.find('\0'));
        const bool affordable = reference_affordable(stars, whole.size());
        if (affordable || !backrefs || !budget_tried) {
            budget_tried = budget_tried || !affordable;
            auto subject = exact_copy(line);
            int verdict = matcher.match_line(subject.get());
            if (verdict < -1 || verdict > 1)
                fail("a verdict outside -1, 0, 1", program, pattern, line);
            if (verdict != 0 && !holds(line, required, fold))
                fail("a matching line lacks the required run", program, pattern, line);
            if (verdict != 0 && !neighbours_hold(matcher, line))
                fail("a matching line lacks the run's neighbours", program, pattern, line);
            for (const std::string& run : matcher.required_runs()) {
                if (verdict != 0 && !holds(line, run, fold))
                    fail("a matching line lacks one of the required runs", program, pattern, line);
            }
            if (verdict < 0 && matcher.gave_up() && reference_affordable(stars, line.size()))
                fail("the budget ran out where the reference's did not", program, pattern, line);
            if (reference_affordable(stars, line.size())) {
                int expected = leaf::reference::match(program, subject.get());
                if (verdict != expected) {
                    char what[64];
                    std::snprintf(what, sizeof what, "verdict %d, the reference says %d", verdict,
                                  expected);
                    fail(what, program, pattern, line);
                }
            }
            if (reference_affordable(stars + 1, line.size()))
                check_extents(matcher, program, pattern, line, subject.get());
            check_pieces(matcher, program, pattern, whole, required, fold);
        }
        if (end == std::string_view::npos) break;
        rest = rest.substr(end + 1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    size_t newline = input.find('\n');
    std::string_view pattern = input.substr(0, newline);
    pattern = pattern.substr(0, pattern.find('\0'));
    std::string_view rest = newline == std::string_view::npos ? "" : input.substr(newline + 1);

    // A fresh start every time: no previous program. The program has a heap
    // block of its own size with the code at its end, so AddressSanitizer
    // sees a write past the code.
    static_assert(offsetof(leaf::Program, code) + sizeof(leaf::Program::code) ==
                  sizeof(leaf::Program));
    auto block = std::make_unique<leaf::Program>();
    leaf::Program& program = *block;

    auto pattern_text = exact_copy(pattern);
    const char* error = leaf::compile_pattern(pattern_text.get(), program);
    if (error) {
        if (program.code[0] != 0) fail("a failed compilation left a program", program, pattern, "");
        if (program.anchored) fail("a failed compilation changed anchored", program, pattern, "");
        if (pattern.empty() && std::strcmp(error, "No previous regular expression") != 0)
            fail("an empty pattern without a previous one", program, pattern, "");
        return 0;
    }
    if (pattern.empty())
        fail("an empty pattern compiled without a previous one", program, pattern, "");
    bool backrefs = false;
    int stars = check_program(program, backrefs);
    if (stars < 0) fail("the compiled program is not well formed", program, pattern, "");
    if (program.anchored != (pattern[0] == '^'))
        fail("anchored disagrees with the pattern", program, pattern, "");

    // Recompiling the empty pattern keeps the program as it is.
    const leaf::Program before = program;
    const uint8_t empty[] = {0};
    if (leaf::compile_pattern(empty, program) != nullptr ||
        std::memcmp(before.code, program.code, sizeof before.code) != 0 ||
        before.anchored != program.anchored)
        fail("the empty pattern did not reuse the program", program, pattern, "");

    check_lines(program, pattern, rest, stars, backrefs);

    // The same program ignoring case: the same code, and every check again.
    auto ignoring = std::make_unique<leaf::Program>();
    if (leaf::compile_pattern(pattern_text.get(), *ignoring, leaf::CaseRule::ignore) != nullptr ||
        std::memcmp(ignoring->code, program.code, sizeof program.code) != 0 ||
        !ignoring->ignore_case)
        fail("ignoring case, another program", *ignoring, pattern, "");
    check_lines(*ignoring, pattern, rest, stars, backrefs);
    return 0;
}
