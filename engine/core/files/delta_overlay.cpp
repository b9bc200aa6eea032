/*
 * Keeps mounted deltas in a vector, oldest first, and searches it from the back so that a newer
 * layer hides older ones. Lookup scans each layer's entries in order and copies the label into its
 * result.
 */
#include "engine/core/files/delta_overlay.h"

namespace kavo::core {

void DeltaOverlay::Push(std::string label, DeltaPak delta) {
    Push(std::move(label), std::make_shared<const DeltaPak>(std::move(delta)));
}

void DeltaOverlay::Push(std::string label, std::shared_ptr<const DeltaPak> delta) {
    if (!delta) {
        // Lookup dereferences the pointer unchecked, so a null is replaced here.
        delta = std::make_shared<const DeltaPak>();
    }
    m_layers.push_back({std::move(label), std::move(delta)});
}

DeltaLookup DeltaOverlay::Lookup(std::string_view path) const {
    // The decrement happens inside the test, so the unsigned index stops after 0 without wrapping
    // and an empty stack skips the loop.
    for (std::size_t i = m_layers.size(); i-- > 0;) {
        const Layer& layer = m_layers[i];
        for (const DeltaEntry& entry : layer.delta->entries) {
            if (entry.name != path) {
                continue;
            }
            DeltaLookup result;
            result.layerIndex = static_cast<std::uint32_t>(i);
            result.label = layer.label;
            // A removal also ends the search, so an older layer's bytes for that name stay hidden.
            if (entry.kind == kDeltaEntryRemoved) {
                result.kind = DeltaLookup::Kind::Removed;
            } else {
                result.kind = DeltaLookup::Kind::Present;
                result.offset = entry.offset;
                result.size = entry.size;
            }
            return result;
        }
    }
    return {};
}

void DeltaOverlay::Clear() {
    m_layers.clear();
}

}  // namespace kavo::core
