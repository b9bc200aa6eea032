#pragma once

#include <cstdint>
#include <vector>

#include "engine/rhi/particles/decals/decal_draw_record.h"
#include "engine/rhi/particles/decals/decal_entry.h"

namespace kavo::rhi {

/// The decals of the running game and the list the renderer draws from.
/// Game code adds entries; the main loop updates the manager every frame and
/// hands `drawList` to the renderer. Main thread only.
class DecalManager {
public:
    std::vector<DecalEntry> entries;
    std::vector<DecalDrawRecord> drawList;
    std::uint32_t capacity = 1024;  // advisory: nothing enforces it

    /// Ages the decals that have a lifetime by dt seconds, removes those that
    /// reach it (the others keep their order) and rebuilds `drawList`, one
    /// record per remaining entry, the alpha falling linearly to 0 over the
    /// last fifth of a lifetime.
    void Update(float dt);
};

}  // namespace kavo::rhi
