/*
 * Builds a ready-made effect in code, setting on each module just the fields that its type's rule
 * reads.
 */
#include "engine/rhi/particles/vfx/vfx_presets.h"

#include <utility>

namespace kavo::rhi {

namespace {

VFXModule MakeModule(VFXModuleType type) {
    VFXModule module;
    module.type = type;
    return module;
}

}  // namespace

VFXSystemAsset MakeSparksVFXSystem() {
    VFXEmitterDesc sparks;
    sparks.name = "Sparks";
    // 30 a second for 1.5 s keeps about 45 particles alive, so the pool has ample room.
    sparks.maxParticles = 256;
    sparks.spawnRate = 30.0f;
    sparks.lifetime = 1.5f;
    sparks.kind = VFXRendererKind::Sprite;

    VFXModule position = MakeModule(VFXModuleType::SpawnPositionBox);
    position.vectorA = {-0.1f, 0.0f, -0.1f};
    position.vectorB = {0.1f, 0.0f, 0.1f};
    VFXModule velocity = MakeModule(VFXModuleType::SpawnVelocityBox);
    velocity.vectorA = {-1.5f, 1.5f, -1.5f};
    velocity.vectorB = {1.5f, 4.0f, 1.5f};
    VFXModule color = MakeModule(VFXModuleType::SpawnColor);
    color.colorA = {1.0f, 0.85f, 0.25f, 1.0f};
    VFXModule gravity = MakeModule(VFXModuleType::Gravity);
    gravity.scalarA = -6.0f;
    VFXModule drag = MakeModule(VFXModuleType::Drag);
    drag.scalarA = 0.5f;
    VFXModule fade = MakeModule(VFXModuleType::ColorOverLife);
    fade.colorA = {1.0f, 0.85f, 0.25f, 1.0f};
    fade.colorB = {1.0f, 0.2f, 0.1f, 0.0f};
    // Starts at 0.25, the size a spawned particle has by default, so there is no jump in the first
    // step.
    VFXModule shrink = MakeModule(VFXModuleType::SizeOverLife);
    shrink.scalarA = 0.25f;
    shrink.scalarB = 0.0f;
    // Update modules run in this order: drag also damps the speed that gravity has just added, and
    // the fade replaces the spawn colour from the first step on.
    sparks.modules = {std::move(position), std::move(velocity), std::move(color), std::move(gravity),
                      std::move(drag),     std::move(fade),     std::move(shrink)};

    VFXSystemAsset asset;
    asset.emitters.push_back(std::move(sparks));
    asset.reservedValue = 5.0f;
    asset.reservedFlag = true;
    return asset;
}

}  // namespace kavo::rhi
