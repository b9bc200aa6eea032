/*
 * Ages decals, drops expired ones and rebuilds the draw list from the survivors.
 */
#include "engine/rhi/particles/decals/decal_manager.h"

#include <algorithm>

namespace kavo::rhi {

void DecalManager::Update(float dt) {
    // The predicate also advances the age, relying on one call per entry.
    std::erase_if(entries, [dt](DecalEntry& entry) {
        if (entry.lifetime <= 0.0f) {
            return false;
        }
        entry.age += dt;
        return entry.age >= entry.lifetime;
    });
    drawList.clear();
    drawList.reserve(entries.size());
    for (const DecalEntry& entry : entries) {
        float alpha = entry.color.a;
        if (entry.lifetime > 0.0f && entry.age > 0.8f * entry.lifetime) {
            // Lifetime 10 at age 9 gives 1 - (9 - 8) / 2, half the entry's alpha.
            alpha = entry.color.a * (1.0f - (entry.age - 0.8f * entry.lifetime) / (0.2f * entry.lifetime));
        }
        DecalDrawRecord record;
        record.decalMatrix = entry.decalMatrix;
        record.model = entry.model;
        record.color = glm::vec4(entry.color.r, entry.color.g, entry.color.b, alpha);
        drawList.push_back(record);
    }
}

}  // namespace kavo::rhi
