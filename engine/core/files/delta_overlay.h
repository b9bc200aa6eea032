#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/files/delta_pak.h"

namespace kavo::core {

/// Result of a delta-overlay lookup.
struct DeltaLookup {
    enum class Kind : std::uint8_t { Absent, Removed, Present };
    Kind kind = Kind::Absent;
    std::uint32_t layerIndex = 0;
    std::uint64_t offset = 0;  // into the layer's payload
    std::uint64_t size = 0;
    std::string label;
};

/// The stack of mounted delta paks (downloadable content, patches) that the
/// file system consults before paks and loose files. Changed only through the
/// DLC mount manager; main thread only.
class DeltaOverlay {
public:
    /// One mounted delta with the label it was mounted under. The delta is
    /// immutable and shared: the DLC mount manager holds the same one, so a
    /// mounted pak's bytes are in memory once.
    struct Layer {
        std::string label;
        std::shared_ptr<const DeltaPak> delta;  // never null
    };

    /// Appends a layer; it becomes the newest. The delta moves into the
    /// layer without a copy.
    void Push(std::string label, DeltaPak delta);
    /// Appends a layer over a delta someone else holds too; a null delta
    /// pushes an empty one.
    void Push(std::string label, std::shared_ptr<const DeltaPak> delta);
    /// Newest layer first; the first entry with the exact name in a layer
    /// decides (kind 2: Removed, else Present).
    [[nodiscard]] DeltaLookup Lookup(std::string_view path) const;
    /// Removes every layer.
    void Clear();

    /// Oldest first.
    [[nodiscard]] const std::vector<Layer>& Layers() const { return m_layers; }

private:
    std::vector<Layer> m_layers;
};

}  // namespace kavo::core
