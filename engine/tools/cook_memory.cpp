#include "engine/tools/cook_memory.h"

#include <malloc.h>

#include <mutex>

namespace kavo::tools {
namespace {

// Blocks up to this size come from the heap, so they are reused after a free
// (the allocator's own limit for this setting).
constexpr int kHeapBlockLimit = 32 * 1024 * 1024;
// Free memory at the top of the heap is only returned past this size.
constexpr int kReturnAbove = 512 * 1024 * 1024;

}  // namespace

void RetainCookMemory() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Either setting may be refused (another allocator, a sanitizer): the
        // cook then runs as before, only slower.
        (void)::mallopt(M_MMAP_THRESHOLD, kHeapBlockLimit);
        (void)::mallopt(M_TRIM_THRESHOLD, kReturnAbove);
    });
}

}  // namespace kavo::tools
