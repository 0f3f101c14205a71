#include "pattern/matcher.h"

#include <cstring>
#include <vector>

#include "pattern/analysis.h"
#include "pattern/backtracker.h"
#include "pattern/simulation.h"

// Two engines and a filter give one verdict.
//
// The backtracker (backtracker.h) is the reference behaviour. It runs every
// program that holds back-references and every program that is not well
// formed, on a line kept whole.
//
// A program without back-references can only answer 0 or 1, and the
// backtracker tries every way through it, so its verdict is whether any match
// exists. For those the state-set simulation (simulation.h) answers the same
// question in time proportional to the line's length times the program's
// length, where backtracking can take exponential time
// ('a*a*a*a*a*a*a*a*[bc]'), and it takes the line as a stream.
//
// For programs with back-references the simulation runs too, on a relaxed
// copy (a back-reference may match any text), and rejects the lines that
// cannot match at all; the backtracker then sees only the rest. Matching
// back-references is hard in general (groups of 'a*' read back make the ways
// through a line grow as a power of its length), so the backtracker counts
// its steps and gives up on a line, with -1, once it has spent its budget.
//
// The extent of a match in a line held whole comes from the same engines:
// for programs without back-references a simulation that carries each
// match's start (LongestMatch, simulation.h), for the others the
// backtracker, after the relaxed copy has ruled out what cannot match.
//
// What the engines need about the program is worked out once, when the
// matcher is built, from its own copy of the program (analysis.h).

namespace leaf {

// The program, what was worked out about it, and the engines.
struct Matcher::Engine {
    explicit Engine(const Program& compiled)
        : program(compiled),
          analysis(program),
          simulation(analysis, program.anchored),
          probe(analysis, program.anchored),
          longest(analysis, program.anchored),
          backtracker(analysis, program.anchored),
          simulated(analysis.well_formed),
          backtracked(!analysis.well_formed || analysis.has_backrefs) {}

    void begin_line();
    void feed(const uint8_t* bytes, int64_t n);
    bool decided() const;
    int finish();
    int find_match(const uint8_t* subject, int64_t length, int64_t from, MatchExtent& extent);

    const Program program;
    const Analysis analysis;
    Simulation simulation;  // the line fed
    Simulation probe;       // a line held whole, before the backtracker sees it
    LongestMatch longest;
    Backtracker backtracker;
    const bool simulated;    // the simulation runs (well-formed programs)
    const bool backtracked;  // the backtracker gives the verdict

    // The line in hand.
    int64_t line_length = 0;
    std::vector<uint8_t> kept;  // the line, for the backtracker
    bool too_long = false;      // it outgrew kept_line_limit
    bool gave_up = false;
    int64_t steps = 0;          // the backtracker's, on the line
};

void Matcher::Engine::begin_line() {
    line_length = 0;
    kept.clear();
    too_long = false;
    gave_up = false;
    steps = 0;
    backtracker.clear_captures();
    if (simulated) simulation.begin();
}

void Matcher::Engine::feed(const uint8_t* bytes, int64_t n) {
    if (n <= 0) return;
    line_length += n;
    if (simulated) simulation.feed(bytes, n);
    if (!backtracked || decided()) return;
    if (too_long || line_length > kept_line_limit) {
        too_long = true;
        kept.clear();
        return;
    }
    kept.insert(kept.end(), bytes, bytes + n);
}

bool Matcher::Engine::decided() const {
    if (!simulated) return false;
    if (simulation.dead()) return true;
    return simulation.accepted() && !backtracked;
}

int Matcher::Engine::finish() {
    if (simulated) {
        const bool possible = simulation.accepts_at_end();
        if (!backtracked) return possible ? 1 : 0;
        if (!possible) return 0;
    }
    if (too_long) {
        gave_up = true;
        return -1;
    }
    const int verdict = backtracker.run(kept.data(), static_cast<int32_t>(kept.size()), 0);
    gave_up = backtracker.gave_up();
    steps = backtracker.steps_spent();
    return verdict;
}

int Matcher::Engine::find_match(const uint8_t* subject, int64_t length, int64_t from,
                                MatchExtent& extent) {
    gave_up = false;
    steps = 0;
    backtracker.clear_captures();
    if (from < 0) from = 0;
    if (from > length || (program.anchored && from > 0)) return 0;
    if (simulated && !backtracked) return longest.find(subject, length, from, extent) ? 1 : 0;
    if (simulated) {
        // The relaxed copy rules out what cannot match at all, as for a line fed.
        probe.begin();
        probe.feed(subject + from, length - from);
        if (!probe.accepts_at_end()) return 0;
    }
    if (length > kept_line_limit) {
        gave_up = true;
        return -1;
    }
    const int found =
        backtracker.run(subject, static_cast<int32_t>(length), static_cast<int32_t>(from));
    gave_up = backtracker.gave_up();
    steps = backtracker.steps_spent();
    if (found == 1) {
        extent.start = backtracker.match_start();
        extent.end = backtracker.match_end();
    }
    return found;
}

// ---- The interface ---------------------------------------------------------------

Matcher::Matcher(const Program& program) : engine_(std::make_unique<Engine>(program)) {}

Matcher::~Matcher() = default;

void Matcher::begin_line() { engine_->begin_line(); }

void Matcher::feed(const uint8_t* bytes, int64_t n) { engine_->feed(bytes, n); }

bool Matcher::decided() const { return engine_->decided(); }

int Matcher::finish() { return engine_->finish(); }

int Matcher::match_line(const uint8_t* subject) {
    begin_line();
    feed(subject, static_cast<int64_t>(std::strlen(reinterpret_cast<const char*>(subject))));
    return finish();
}

int Matcher::find_match(const uint8_t* subject, int64_t length, int64_t from,
                        MatchExtent& extent) {
    return engine_->find_match(subject, length, from, extent);
}

bool Matcher::gave_up() const { return engine_->gave_up; }

int64_t Matcher::steps_spent() const { return engine_->steps; }

Captures Matcher::captures() const { return engine_->backtracker.captures(); }

std::string_view Matcher::longest_required_run() const {
    const Analysis& a = engine_->analysis;
    return std::string_view(reinterpret_cast<const char*>(a.run),
                            static_cast<size_t>(a.run_length));
}

std::span<const RunNeighbour> Matcher::run_neighbours() const { return engine_->analysis.neighbours; }

bool Matcher::required_run_ignores_case() const { return engine_->analysis.ignore_case; }

std::span<const std::string> Matcher::required_runs() const { return engine_->analysis.runs; }

}  // namespace leaf
