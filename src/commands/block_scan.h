// The search's one pass over a block of whole lines: the line feeds counted,
// the places where the pattern's required run stands with the bytes that
// must stand around it, and the bytes that make a line need the shown-text
// filter, all found together, with the widest vectors the processor has.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pattern/byte_set.h"
#include "pattern/matcher.h"

namespace leaf {

// One test the vectors make at every place: the byte at offset from where the
// run would begin is in a set.
struct Probe {
    enum class Kind : uint8_t {
        one,          // the byte is byte
        either_case,  // the byte with bit 20h set is byte, a lower-case letter
        table,        // the byte is in rows, laid out as ByteFinder's
    };
    Kind kind = Kind::one;
    int32_t offset = 0;
    uint8_t byte = 0;
    alignas(16) uint8_t rows[32] = {};
};

class BlockScanner {
public:
    // The most probes the vectors test; the rest of the run and of its
    // neighbours is looked at where they all hold.
    static constexpr int most_probes = 3;
    // The bytes scanned with the portable pass before the vectors are
    // chosen: choosing them loads Highway's library, which takes some
    // milliseconds, more than the portable pass takes over this many.
    static constexpr int64_t portable_bytes = int64_t{1} << 20;

    // From what the matcher says every line it can match holds: its required
    // run (in either case where it ignores case) and the run's neighbours.
    // The vectors serve once portable bytes have been scanned, or from the
    // first byte where Highway's library was loaded already (as the prompt
    // does while the user reads).
    explicit BlockScanner(const Matcher& matcher, int64_t portable = portable_bytes);

    // The program has a required run. Without one every line may match, and
    // next() stops only at the bytes that need the filter.
    bool has_run() const { return !run_.empty(); }

    // Where next() stopped, and the line feeds it passed on the way.
    struct Stop {
        int64_t at;
        int64_t line_feeds;
    };

    // The first place p of bytes[from, n) where an ESC, a backspace, or a
    // carriage return that no line feed follows stands (the line as shown
    // differs from its bytes), or where the run begins with each neighbour in
    // place (stands_at); n when there is none. The line feeds of [from, p)
    // are counted. bytes[0, n) must be readable, and n == from or bytes[n - 1]
    // a line feed, so that every line begun in [from, n) ends in it; bytes
    // before from belong to no line begun there.
    Stop next(const uint8_t* bytes, int64_t from, int64_t n) const;

    // The run begins at p, each neighbour is in its set, and all of them lie
    // in bytes[from, n) and on the line that holds p.
    bool stands_at(const uint8_t* bytes, int64_t from, int64_t n, int64_t p) const;

    // For the vector pass: its probes, and the least and greatest offsets it
    // reads at from a place (0 and 1, for the byte after it, among them).
    const Probe* probes() const { return probes_; }
    int probe_count() const { return probe_count_; }
    int32_t lowest_offset() const { return lowest_; }
    int32_t highest_offset() const { return highest_; }

private:
    using Scan = int64_t (*)(const BlockScanner&, const uint8_t*, int64_t, int64_t, int64_t*);
    // The pass: the portable one, then the vectors chosen for the processor.
    // Chosen as the scans go, which changes nothing that they find.
    mutable Scan scan_ = nullptr;
    mutable int64_t portable_left_;  // below 0 once the vectors are chosen
    std::string run_;
    bool fold_ = false;  // the run's letters in either case
    std::vector<RunNeighbour> neighbours_;  // line feeds taken out of their sets
    Probe probes_[most_probes];
    int probe_count_ = 0;
    int32_t lowest_ = 0;
    int32_t highest_ = 1;
};

}  // namespace leaf
