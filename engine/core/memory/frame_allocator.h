#pragma once

#include <cstddef>
#include <memory>

#include "engine/core/memory/linear_allocator.h"

namespace kavo::core {

/// The process-wide per-frame allocator: one LinearAllocator that the main
/// loop resets once per frame. Main thread only.
class FrameAllocator {
public:
    /// The owning pointer; null until Init (and again after shutdown resets it).
    [[nodiscard]] static std::unique_ptr<LinearAllocator>& Get();

    /// Installs a fresh allocator over a new block of `capacity` bytes,
    /// destroying any previous one. False, with the previous allocator kept,
    /// when the block cannot be obtained. Does not log.
    [[nodiscard]] static bool Init(std::size_t capacity);

    /// The capacity start-up asks for: 16 MiB.
    static constexpr std::size_t kDefaultCapacity = 16u * 1024u * 1024u;
};

}  // namespace kavo::core
