#include "platform/vectors.h"

#include <dlfcn.h>

namespace leaf {

namespace {

// Not yet asked; then the targets found (0 for none).
bool looked = false;
int64_t targets = 0;
// What a test asked for instead, or 0.
int64_t test_targets = 0;

// hwy::SupportedTargets(), as the library exports it.
constexpr char supported_targets_symbol[] = "_ZN3hwy16SupportedTargetsEv";

}  // namespace

int64_t supported_vector_targets() {
    if (test_targets != 0) return test_targets;
    if (looked) return targets;
    looked = true;
    // Kept loaded for the life of the process.
    void* library = ::dlopen("libhwy.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!library) return targets;
    using Supported = int64_t (*)();
    auto supported = reinterpret_cast<Supported>(::dlsym(library, supported_targets_symbol));
    if (supported) targets = supported();
    return targets;
}

bool vector_targets_known() { return looked || test_targets != 0; }

void set_vector_targets_for_test(int64_t targets_for_test) { test_targets = targets_for_test; }

}  // namespace leaf
