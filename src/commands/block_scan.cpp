// The vector pass is compiled once for each instruction set that Highway
// targets (this file includes itself through foreach_target.h); a scanner
// takes the best one the processor has once it has scanned its first MiB.
// The portable version, which serves that first MiB, tests chunks of bytes in
// loops the compiler vectorises with the baseline instructions.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "commands/block_scan.cpp"
#include <hwy/foreach_target.h>
#include <hwy/highway.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <type_traits>

#include "commands/block_scan.h"
#include "pattern/byte_set.h"
#include "platform/vectors.h"

HWY_BEFORE_NAMESPACE();
namespace leaf {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// The byte at bytes[p] is one the shown-text filter may change, or drop
// with what is around it: ESC, backspace, and a carriage return before
// anything but a line feed (the reader drops it, joining what stands on
// either side). bytes[p + 1] is readable where bytes[p] is a carriage return.
inline bool needs_filter(const uint8_t* bytes, int64_t p) {
    const uint8_t c = bytes[p];
    return c == 0x1b || c == '\b' || (c == '\r' && bytes[p + 1] != '\n');
}

inline bool probe_holds(const Probe& probe, uint8_t c) {
    switch (probe.kind) {
    case Probe::Kind::one:
        return c == probe.byte;
    case Probe::Kind::either_case:
        return (c | 0x20) == probe.byte;
    case Probe::Kind::table:
        break;
    }
    return in_nibble_rows(probe.rows, c);
}

// The byte loop over places [p, end), counting line feeds into line_feeds;
// the first place that needs the filter or where the run stands, or end.
inline int64_t scan_bytes(const BlockScanner& scanner, const uint8_t* bytes, int64_t from,
                          int64_t n, int64_t p, int64_t end, int64_t& line_feeds) {
    const Probe* probes = scanner.probes();
    const int count = scanner.probe_count();
    for (; p < end; ++p) {
        const uint8_t c = bytes[p];
        if (c == '\n') {
            ++line_feeds;
            continue;
        }
        if (needs_filter(bytes, p)) return p;
        if (count == 0) continue;
        const int64_t at = p + probes[0].offset;
        if (at < from || at >= n || !probe_holds(probes[0], bytes[at])) continue;
        if (scanner.stands_at(bytes, from, n, p)) return p;
    }
    return end;
}

#if HWY_TARGET != HWY_SCALAR
// The bit of each high half-byte in the two tables of ByteFinder's layout:
// the low four bits of a byte pick a row in both, the high four bits the bit
// in that row, taken from the first table for 0-7 and from the second for
// 8-15.
alignas(16) constexpr uint8_t first_bits[16] = {1, 2, 4, 8, 16, 32, 64, 128,
                                                0, 0, 0, 0, 0,  0,  0,  0};
alignas(16) constexpr uint8_t second_bits[16] = {0, 0, 0, 0, 0,  0,  0,  0,
                                                 1, 2, 4, 8, 16, 32, 64, 128};

// The lanes of v that a probe takes: those whose byte, with the bits of
// ored set, is byte, or, for a table, whose byte the rows hold. The
// constants are loaded once a block.
template <class D>
HWY_INLINE hn::Mask<D> probe_lanes(D d, hn::Vec<D> v, bool table, hn::Vec<D> ored, hn::Vec<D> byte,
                                   hn::Vec<D> low_rows, hn::Vec<D> high_rows, hn::Vec<D> first,
                                   hn::Vec<D> second) {
    if (!table) return hn::Eq(hn::Or(v, ored), byte);
    const auto low = hn::And(v, hn::Set(d, uint8_t{15}));
    const auto high = hn::ShiftRight<4>(v);
    const auto in_first =
        hn::And(hn::TableLookupBytes(low_rows, low), hn::TableLookupBytes(first, high));
    const auto in_second =
        hn::And(hn::TableLookupBytes(high_rows, low), hn::TableLookupBytes(second, high));
    return hn::Ne(hn::Or(in_first, in_second), hn::Zero(d));
}

template <class D>
HWY_INLINE uint64_t lane_bits(D d, hn::Mask<D> mask) {
    uint8_t bytes[8] = {};
    hn::StoreMaskBits(d, mask, bytes);
    uint64_t bits = 0;
    for (int k = 0; k < 8; ++k) bits |= uint64_t{bytes[k]} << (8 * k);
    return bits;
}

// The line feeds counted in the bytes of a vector, summed.
template <class D>
HWY_INLINE int64_t sum_of_bytes(D /* d */, hn::Vec<D> counts) {
    const hn::Repartition<uint64_t, D> d64;
    alignas(64) uint64_t sums[8] = {};
    hn::Store(hn::SumsOf8(counts), d64, sums);
    int64_t total = 0;
    for (size_t k = 0; k < hn::Lanes(d64); ++k) total += static_cast<int64_t>(sums[k]);
    return total;
}

// The vectors from p to last (the last place a vector starts), with the
// block's first count probes: as scan_bytes, a vector at a time. p is left
// where the vectors stopped, at a place found (then true) or after the last.
template <int count, class D>
HWY_INLINE bool scan_vectors(D d, const BlockScanner& scanner, const uint8_t* bytes, int64_t from,
                             int64_t n, int64_t& p, int64_t last, int64_t& line_feeds) {
    const auto lanes = static_cast<int64_t>(hn::Lanes(d));
    const Probe* probes = scanner.probes();
    const Probe& a = probes[0];
    const Probe& b = probes[count > 1 ? 1 : 0];
    const Probe& c = probes[count > 2 ? 2 : 0];
    const auto ored = [d](const Probe& probe) {
        const bool either = probe.kind == Probe::Kind::either_case;
        return hn::Set(d, either ? uint8_t{0x20} : uint8_t{0});
    };
    const bool a_table = a.kind == Probe::Kind::table;
    const bool b_table = b.kind == Probe::Kind::table;
    const bool c_table = c.kind == Probe::Kind::table;
    const auto a_or = ored(a), a_byte = hn::Set(d, a.byte);
    const auto b_or = ored(b), b_byte = hn::Set(d, b.byte);
    const auto c_or = ored(c), c_byte = hn::Set(d, c.byte);
    const auto a_low = hn::LoadDup128(d, a.rows), a_high = hn::LoadDup128(d, a.rows + 16);
    const auto b_low = hn::LoadDup128(d, b.rows), b_high = hn::LoadDup128(d, b.rows + 16);
    const auto c_low = hn::LoadDup128(d, c.rows), c_high = hn::LoadDup128(d, c.rows + 16);
    const auto first = hn::LoadDup128(d, first_bits);
    const auto second = hn::LoadDup128(d, second_bits);
    const auto line_feed = hn::Set(d, uint8_t{'\n'});
    const auto carriage_return = hn::Set(d, uint8_t{'\r'});
    const auto escape = hn::Set(d, uint8_t{0x1b});
    const auto backspace = hn::Set(d, uint8_t{'\b'});
    // Line feeds are counted in the lanes, each a byte, and summed before
    // one can overflow.
    auto counts = hn::Zero(d);
    int in_counts = 0;
    for (; p <= last; p += lanes) {
        const auto v = hn::LoadU(d, bytes + p);
        const auto feeds = hn::Eq(v, line_feed);
        const auto filtered =
            hn::Or(hn::Or(hn::Eq(v, escape), hn::Eq(v, backspace)),
                   hn::AndNot(hn::Eq(hn::LoadU(d, bytes + p + 1), line_feed),
                              hn::Eq(v, carriage_return)));
        auto found = filtered;
        if (count > 0) {
            auto candidates = probe_lanes(d, hn::LoadU(d, bytes + p + a.offset), a_table, a_or,
                                          a_byte, a_low, a_high, first, second);
            if (count > 1)
                candidates = hn::And(candidates,
                                     probe_lanes(d, hn::LoadU(d, bytes + p + b.offset), b_table,
                                                 b_or, b_byte, b_low, b_high, first, second));
            if (count > 2)
                candidates = hn::And(candidates,
                                     probe_lanes(d, hn::LoadU(d, bytes + p + c.offset), c_table,
                                                 c_or, c_byte, c_low, c_high, first, second));
            found = hn::Or(found, candidates);
        }
        if (!hn::AllFalse(d, found)) {
            const uint64_t filter_bits = lane_bits(d, filtered);
            uint64_t bits = lane_bits(d, found);
            while (bits) {
                const int lane = std::countr_zero(bits);
                bits &= bits - 1;
                const int64_t at = p + lane;
                if (((filter_bits >> lane) & 1) || scanner.stands_at(bytes, from, n, at)) {
                    const uint64_t below = (uint64_t{1} << lane) - 1;
                    line_feeds += sum_of_bytes(d, counts) +
                                  std::popcount(lane_bits(d, feeds) & below);
                    p = at;
                    return true;
                }
            }
        }
        counts = hn::Sub(counts, hn::VecFromMask(d, feeds));
        if (++in_counts == 255) {
            line_feeds += sum_of_bytes(d, counts);
            counts = hn::Zero(d);
            in_counts = 0;
        }
    }
    line_feeds += sum_of_bytes(d, counts);
    return false;
}
#endif

int64_t scan_block(const BlockScanner& scanner, const uint8_t* bytes, int64_t from, int64_t n,
                   int64_t* line_feeds_out) {
    int64_t line_feeds = 0;
    int64_t p = from;
#if HWY_TARGET != HWY_SCALAR
    // At most 64 lanes, so that a lane's bit fits a word.
    const hn::CappedTag<uint8_t, 64> d;
    const auto lanes = static_cast<int64_t>(hn::Lanes(d));
    // Every load of a vector at p reads bytes[p + lowest, p + highest + lanes).
    const int64_t first = std::max<int64_t>(from, -scanner.lowest_offset());
    const int64_t last = n - lanes - scanner.highest_offset();  // the last place a vector starts
    if (first <= last) {
        p = scan_bytes(scanner, bytes, from, n, p, first, line_feeds);
        bool found = p < first;
        if (!found) {
            const auto scan = [&](auto probes) {
                return scan_vectors<decltype(probes)::value>(d, scanner, bytes, from, n, p, last,
                                                            line_feeds);
            };
            switch (scanner.probe_count()) {
            case 0: found = scan(std::integral_constant<int, 0>{}); break;
            case 1: found = scan(std::integral_constant<int, 1>{}); break;
            case 2: found = scan(std::integral_constant<int, 2>{}); break;
            default: found = scan(std::integral_constant<int, 3>{}); break;
            }
        }
        if (found) {
            *line_feeds_out = line_feeds;
            return p;
        }
    }
#else
    // Chunks looked at whole, in loops the compiler makes vector code of with
    // the baseline instructions (SSE2 on any x86-64): a chunk is read byte by
    // byte only where it holds a byte the filter needs or a place where the
    // first probes hold, up to two that test for a byte (the first is always
    // one of the run's).
    constexpr int64_t chunk = 32;
    const Probe* probes = scanner.probes();
    int count = 0;
    while (count < std::min(scanner.probe_count(), 2) && probes[count].kind != Probe::Kind::table)
        ++count;
    int64_t low = 0;
    int64_t high = 0;
    uint8_t ored[2] = {};
    uint8_t wanted[2] = {};
    for (int k = 0; k < count; ++k) {
        low = std::min<int64_t>(low, probes[k].offset);
        high = std::max<int64_t>(high, probes[k].offset);
        ored[k] = probes[k].kind == Probe::Kind::either_case ? 0x20 : 0;
        wanted[k] = probes[k].byte;
    }
    const int64_t first = std::max<int64_t>(from, -low);
    // The last chunk's start: the byte after each chunk is read too, for a
    // carriage return at its end.
    const int64_t last = n - chunk - std::max<int64_t>(high, 1);
    if (first <= last) {
        p = scan_bytes(scanner, bytes, from, n, p, first, line_feeds);
        if (p < first) {
            *line_feeds_out = line_feeds;
            return p;
        }
        for (; p <= last; p += chunk) {
            const uint8_t* here = bytes + p;
            uint8_t feeds = 0;
            uint8_t any = 0;
            for (int64_t i = 0; i < chunk; ++i)
                feeds = static_cast<uint8_t>(feeds + (here[i] == '\n'));
            // Each test as 0 or FFh, the form the compiler vectorises; a
            // carriage return before a line feed needs no filter.
            for (int64_t i = 0; i < chunk; ++i) {
                const uint8_t c = here[i];
                any |= static_cast<uint8_t>(-(c == 0x1b) | -(c == '\b') |
                                            -((c == '\r') & (here[i + 1] != '\n')));
            }
            if (count > 0) {
                uint8_t hits[chunk];
                const uint8_t* a = here + probes[0].offset;
                for (int64_t i = 0; i < chunk; ++i)
                    hits[i] = static_cast<uint8_t>((a[i] | ored[0]) == wanted[0]);
                if (count > 1) {
                    const uint8_t* b = here + probes[1].offset;
                    for (int64_t i = 0; i < chunk; ++i)
                        hits[i] &= static_cast<uint8_t>((b[i] | ored[1]) == wanted[1]);
                }
                for (int64_t i = 0; i < chunk; ++i) any |= hits[i];
            }
            if (!any) {
                line_feeds += feeds;
                continue;
            }
            const int64_t at = scan_bytes(scanner, bytes, from, n, p, p + chunk, line_feeds);
            if (at < p + chunk) {
                *line_feeds_out = line_feeds;
                return at;
            }
        }
    }
#endif
    p = scan_bytes(scanner, bytes, from, n, p, n, line_feeds);
    *line_feeds_out = line_feeds;
    return p;
}

}  // namespace HWY_NAMESPACE
}  // namespace leaf
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace leaf {

LEAF_EXPORT_VECTORS(scan_block);

namespace {

// How often each byte stands in text, in tenths of a per mille, roughly as
// in English prose and program logs: for choosing the rarest bytes of the
// run, and the neighbours, to test first.
int text_frequency(uint8_t c) {
    static constexpr char letters[] = "etaoinsrhldcumfpgwybvkxjqz";
    static constexpr int16_t letter_frequency[] = {950, 680, 620, 600, 560, 550, 500, 480, 400,
                                                   320, 300, 250, 220, 200, 180, 160, 150, 140,
                                                   130, 110, 80,  60,  20,  10,  10,  10};
    if (c == ' ') return 1500;
    if (c == '\n') return 160;
    if (c >= '0' && c <= '9') return 60;
    const uint8_t lower = lower_case(c);
    if (const void* at = std::memchr(letters, lower, sizeof letters - 1)) {
        const int f = letter_frequency[static_cast<const char*>(at) - letters];
        return c == lower ? f : f / 10 + 1;
    }
    if (c != 0 && std::strchr(".,:;-_/=\"'()[]<>\t", c)) return 50;
    return 1;
}

int set_frequency(const ByteSet& set) {
    int total = 0;
    for (int c = 0; c < 256; ++c) {
        if (set.has(static_cast<uint8_t>(c))) total += text_frequency(static_cast<uint8_t>(c));
    }
    return total;
}

// The byte the vectors test for: one byte, a letter in either case, or any
// set through the tables.
Probe make_probe(int32_t offset, const ByteSet& set) {
    Probe probe;
    probe.offset = offset;
    int first = -1;
    for (int c = 0; c < 256 && first < 0; ++c) {
        if (set.has(static_cast<uint8_t>(c))) first = c;
    }
    const auto c = static_cast<uint8_t>(first);
    const int count = set.count();
    if (count == 1) {
        probe.kind = Probe::Kind::one;
        probe.byte = c;
        return probe;
    }
    if (count == 2 && c >= 'A' && c <= 'Z' && set.has(static_cast<uint8_t>(c | 0x20))) {
        probe.kind = Probe::Kind::either_case;
        probe.byte = static_cast<uint8_t>(c | 0x20);
        return probe;
    }
    probe.kind = Probe::Kind::table;
    make_nibble_rows(set, probe.rows);
    return probe;
}

struct Choice {
    int32_t offset;
    ByteSet set;
    int frequency;
};

// The rarest first.
void by_frequency(std::vector<Choice>& choices) {
    std::stable_sort(choices.begin(), choices.end(),
                     [](const Choice& a, const Choice& b) { return a.frequency < b.frequency; });
}

}  // namespace

BlockScanner::BlockScanner(const Matcher& matcher, int64_t portable)
    : scan_(&HWY_STATIC_DISPATCH(scan_block)),
      portable_left_(vector_targets_known() ? 0 : portable),
      run_(matcher.longest_required_run()),
      fold_(matcher.required_run_ignores_case()) {
    if (run_.empty()) return;
    for (const RunNeighbour& neighbour : matcher.run_neighbours()) {
        RunNeighbour kept = neighbour;
        // No line holds a line feed: a neighbour is never one.
        kept.bytes.remove('\n');
        neighbours_.push_back(kept);
    }
    std::vector<Choice> run_bytes;
    for (size_t i = 0; i < run_.size(); ++i) {
        ByteSet set;
        const auto c = static_cast<uint8_t>(run_[i]);
        set.add(c);
        if (fold_ && c >= 'a' && c <= 'z') set.add(static_cast<uint8_t>(c - 0x20));
        run_bytes.push_back({static_cast<int32_t>(i), set, set_frequency(set)});
    }
    std::vector<Choice> around;
    for (const RunNeighbour& neighbour : neighbours_)
        around.push_back({neighbour.offset, neighbour.bytes, set_frequency(neighbour.bytes)});
    by_frequency(run_bytes);
    by_frequency(around);
    // The two rarest bytes of the run, then what must stand around it (a
    // byte often in the run's company may well be rare next to it), then
    // the rest of the run; a set that takes most bytes tests nothing.
    std::vector<Choice> chosen;
    for (size_t i = 0; i < run_bytes.size() && i < 2; ++i) chosen.push_back(run_bytes[i]);
    for (const Choice& choice : around) {
        if (choice.set.count() <= 128) chosen.push_back(choice);
    }
    for (size_t i = 2; i < run_bytes.size(); ++i) chosen.push_back(run_bytes[i]);
    for (const Choice& choice : chosen) {
        if (probe_count_ == most_probes) break;
        probes_[probe_count_++] = make_probe(choice.offset, choice.set);
        lowest_ = std::min(lowest_, choice.offset);
        highest_ = std::max(highest_, choice.offset);
    }
}

bool BlockScanner::stands_at(const uint8_t* bytes, int64_t from, int64_t n, int64_t p) const {
    const auto length = static_cast<int64_t>(run_.size());
    if (p < from || p + length > n) return false;
    const auto* run = reinterpret_cast<const uint8_t*>(run_.data());
    if (fold_) {
        for (int64_t i = 0; i < length; ++i) {
            if (lower_case(bytes[p + i]) != run[i]) return false;
        }
    } else if (std::memcmp(bytes + p, run, static_cast<size_t>(length)) != 0) {
        return false;
    }
    // The neighbours stand next to one another out from the run, and none
    // is a line feed, so all of them are on the run's line.
    for (const RunNeighbour& neighbour : neighbours_) {
        const int64_t at = p + neighbour.offset;
        if (at < from || at >= n || !neighbour.bytes.has(bytes[at])) return false;
    }
    return true;
}

BlockScanner::Stop BlockScanner::next(const uint8_t* bytes, int64_t from, int64_t n) const {
    if (portable_left_ >= 0) {
        portable_left_ -= n - from;
        if (portable_left_ < 0) scan_ = &LEAF_VECTORS(scan_block);
    }
    int64_t line_feeds = 0;
    const int64_t at = scan_(*this, bytes, from, n, &line_feeds);
    return {at, line_feeds};
}

}  // namespace leaf
#endif  // HWY_ONCE
