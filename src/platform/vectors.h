// The processor's vector instruction sets, as Highway finds them, for the
// scans that choose their code at run time (HWY_EXPORT tables).
//
// Highway's library is loaded the first time a scan asks, not at start:
// loading it runs a calibration of several milliseconds, which most runs of
// the pager (a screenful, a copy) never need. Where it cannot be loaded the
// portable code of each table serves.
#pragma once

#include <cstddef>
#include <cstdint>

#include <hwy/targets.h>

namespace leaf {

// hwy::SupportedTargets() of the loaded library; 0 when it cannot be loaded.
int64_t supported_vector_targets();
// The library was asked already (or a test chose the targets): choosing a
// scan's vectors costs nothing more.
bool vector_targets_known();
// Tests try each target: from now on supported_vector_targets() gives
// targets (a single HWY_* target bit, say); 0 goes back to the processor's.
void set_vector_targets_for_test(int64_t targets);

// The entry of a dispatch table (LEAF_EXPORT_VECTORS in the calling source
// file) for this processor: the best target that file was compiled for and
// the processor runs, else the portable fallback. Inline, so that it uses the
// calling file's own list of compiled targets.
inline size_t vector_dispatch_index() {
    hwy::ChosenTarget chosen;
    chosen.Update(supported_vector_targets());
    return chosen.GetIndex();
}

}  // namespace leaf

// A source file that includes itself through hwy/foreach_target.h, once per
// target, exports a function's versions with LEAF_EXPORT_VECTORS(f) (after
// hwy/highway.h, where HWY_ONCE holds) and calls the one for this processor
// with LEAF_VECTORS(f)(args...). Highway's own HWY_EXPORT would do the same,
// but its first entry asks the library at once, which would have to be
// linked and loaded at start.
#if HWY_IDE || ((HWY_TARGETS & (HWY_TARGETS - 1)) == 0)
#define LEAF_EXPORT_VECTORS(f) HWY_EXPORT(f)
#define LEAF_VECTORS(f) HWY_STATIC_DISPATCH(f)
#else
#define LEAF_EXPORT_VECTORS(f)                                                       \
    static decltype(&HWY_STATIC_DISPATCH(f)) const HWY_DISPATCH_TABLE(f)[HWY_MAX_DYNAMIC_TARGETS + \
                                                                        2] = {           \
        nullptr, HWY_CHOOSE_TARGET_LIST(f), HWY_CHOOSE_FALLBACK(f)}
#define LEAF_VECTORS(f) (*(HWY_DISPATCH_TABLE(f)[::leaf::vector_dispatch_index()]))
#endif
