#pragma once

// The validation layer's synchronization checks leave allocations behind at
// instance destruction, and the loader unloads the layer right after, so the
// leak checker can no longer name the library its suppression lists. Keeping
// the layer mapped for the rest of the process lets the suppression apply.

#include <dlfcn.h>

namespace kavo::test {

/// Loads the validation layer once more with RTLD_NODELETE; harmless when it
/// is not installed (the device then reports validation off).
inline void KeepValidationLayerMapped() {
    static void* const handle = dlopen("libVkLayer_khronos_validation.so", RTLD_NOW | RTLD_NODELETE);
    (void)handle;
}

}  // namespace kavo::test
