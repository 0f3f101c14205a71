// Compiled once for each instruction set that Highway targets (this file
// includes itself through foreach_target.h); each call takes the best one
// the processor has.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "screen/plain_run.cpp"
#include <hwy/foreach_target.h>
#include <hwy/highway.h>

#include "platform/vectors.h"
#include "screen/plain_run.h"

HWY_BEFORE_NAMESPACE();
namespace leaf {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

inline bool is_plain(uint8_t c) { return static_cast<uint8_t>(c - 0x20) < 0x5f; }

size_t count_plain(const uint8_t* bytes, size_t n) {
    size_t i = 0;
#if HWY_TARGET != HWY_SCALAR
    // c is plain when c - 20h, as an unsigned byte, is below 5Fh: with its
    // top bit flipped that is a signed compare.
    const hn::ScalableTag<uint8_t> d;
    const hn::RebindToSigned<decltype(d)> s;
    const auto space = hn::Set(d, uint8_t{0x20});
    const auto flip = hn::Set(d, uint8_t{0x80});
    const auto last = hn::Set(s, static_cast<int8_t>(0x5e - 0x80));
    const size_t lanes = hn::Lanes(d);
    for (; i + lanes <= n; i += lanes) {
        const auto shifted = hn::BitCast(s, hn::Xor(hn::Sub(hn::LoadU(d, bytes + i), space), flip));
        const auto other = hn::Gt(shifted, last);
        if (!hn::AllFalse(s, other)) return i + static_cast<size_t>(hn::FindFirstTrue(s, other));
    }
#endif
    for (; i < n; ++i) {
        if (!is_plain(bytes[i])) return i;
    }
    return n;
}

}  // namespace HWY_NAMESPACE
}  // namespace leaf
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace leaf {

LEAF_EXPORT_VECTORS(count_plain);

int64_t plain_run(const uint8_t* bytes, int64_t n) {
    if (n <= 0) return 0;
    return static_cast<int64_t>(LEAF_VECTORS(count_plain)(bytes, static_cast<size_t>(n)));
}

}  // namespace leaf
#endif  // HWY_ONCE
