// The vector search is compiled once for each instruction set that Highway
// targets (this file includes itself through foreach_target.h); each call
// takes the best one the processor has.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "pattern/byte_set.cpp"
#include <hwy/foreach_target.h>
#include <hwy/highway.h>

#include "pattern/byte_set.h"
#include "platform/vectors.h"

HWY_BEFORE_NAMESPACE();
namespace leaf {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

#if HWY_TARGET != HWY_SCALAR
// The lanes of v whose bytes are in the set: the low four bits of a byte
// pick its row in both tables, the high four bits the bit in that row, taken
// from the first table for 0-7 and from the second for 8-15.
template <class D>
HWY_INLINE hn::Mask<D> members(D d, hn::Vec<D> v, const uint8_t* rows) {
    alignas(16) static constexpr uint8_t first_bits[16] = {1, 2, 4, 8, 16, 32, 64, 128,
                                                           0, 0, 0, 0, 0,  0,  0,  0};
    alignas(16) static constexpr uint8_t second_bits[16] = {0, 0, 0, 0, 0,  0,  0,  0,
                                                            1, 2, 4, 8, 16, 32, 64, 128};
    const auto low = hn::And(v, hn::Set(d, uint8_t{15}));
    const auto high = hn::ShiftRight<4>(v);
    const auto first = hn::And(hn::TableLookupBytes(hn::LoadDup128(d, rows), low),
                               hn::TableLookupBytes(hn::LoadDup128(d, first_bits), high));
    const auto second = hn::And(hn::TableLookupBytes(hn::LoadDup128(d, rows + 16), low),
                                hn::TableLookupBytes(hn::LoadDup128(d, second_bits), high));
    return hn::Ne(hn::Or(first, second), hn::Zero(d));
}

// The first member in whole vectors of d's width from i on; i is left at
// the first byte that no whole vector covered.
template <class D>
HWY_INLINE bool find_in_vectors(D d, const uint8_t* bytes, size_t n, size_t& i, const uint8_t* rows) {
    const size_t lanes = hn::Lanes(d);
    for (; i + lanes <= n; i += lanes) {
        const auto found = members(d, hn::LoadU(d, bytes + i), rows);
        if (!hn::AllFalse(d, found)) {
            i += static_cast<size_t>(hn::FindFirstTrue(d, found));
            return true;
        }
    }
    return false;
}
#endif

size_t find_in_rows(const uint8_t* bytes, size_t n, const uint8_t* rows) {
    size_t i = 0;
#if HWY_TARGET != HWY_SCALAR
    // The widest vectors, then 16 bytes at a time, then the last 16 bytes
    // again (those before the rest were searched already), so that a short
    // stretch costs a vector or two rather than a byte loop.
    const hn::ScalableTag<uint8_t> wide;
    if (find_in_vectors(wide, bytes, n, i, rows)) return i;
    const hn::CappedTag<uint8_t, 16> narrow;
    if (find_in_vectors(narrow, bytes, n, i, rows)) return i;
    if (i < n && n >= 16) {
        i = n - 16;
        if (find_in_vectors(narrow, bytes, n, i, rows)) return i;
        return n;
    }
#endif
    for (; i < n; ++i) {
        if (in_nibble_rows(rows, bytes[i])) return i;
    }
    return n;
}

}  // namespace HWY_NAMESPACE
}  // namespace leaf
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace leaf {

LEAF_EXPORT_VECTORS(find_in_rows);

ByteFinder::ByteFinder(const ByteSet& set) {
    const int count = set.count();
    if (count == 0) {
        way_ = Way::nothing;
        return;
    }
    if (count == 256) {
        way_ = Way::everything;
        return;
    }
    if (count == 1) {
        way_ = Way::one_byte;
        while (!set.has(only_)) ++only_;
        return;
    }
    way_ = Way::table;
    make_nibble_rows(set, rows_);
}

int64_t ByteFinder::find_in_table(const uint8_t* bytes, int64_t n) const {
    return static_cast<int64_t>(
        LEAF_VECTORS(find_in_rows)(bytes, static_cast<size_t>(n), rows_));
}

}  // namespace leaf
#endif  // HWY_ONCE
