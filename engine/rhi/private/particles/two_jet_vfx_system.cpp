/*
 * Builds a fixed effect asset of two sprite emitters that differ only in their numbers.
 * MakeTwoJetVFXSystem lists each jet's values as a JetLook, and MakeJet expands them into an
 * emitter description with its modules. Every call returns a fresh asset and nothing is shared
 * between calls.
 */
#include "engine/rhi/private/particles/two_jet_vfx_system.h"

#include <string>

namespace kavo::rhi {
namespace {

// Filled by position in MakeTwoJetVFXSystem, so the field order matters: swapping two neighbours
// of the same type, such as gravity and drag, would still compile and silently change the look.
struct JetLook {
    std::string name;
    float lifetime;
    glm::vec3 positionMin, positionMax;
    glm::vec3 velocityMin, velocityMax;
    float gravity;
    float drag;
    glm::vec4 colorStart, colorEnd;
    float sizeStart, sizeEnd;
};

// Particle limit, spawn rate and renderer kind are the same for each jet; the rest comes from the
// look.
VFXEmitterDesc MakeJet(const JetLook& look) {
    VFXEmitterDesc desc;
    desc.name = look.name;
    desc.maxParticles = 400;
    desc.spawnRate = 10.0f;
    desc.lifetime = look.lifetime;
    desc.kind = VFXRendererKind::Sprite;
    // Modules share general-purpose fields, and the type decides which are set: the boxes take
    // their minimum in vectorA and maximum in vectorB, the over-life modules their start in A and
    // end in B.
    VFXModule position;
    position.type = VFXModuleType::SpawnPositionBox;
    position.vectorA = look.positionMin;
    position.vectorB = look.positionMax;
    VFXModule velocity;
    velocity.type = VFXModuleType::SpawnVelocityBox;
    velocity.vectorA = look.velocityMin;
    velocity.vectorB = look.velocityMax;
    VFXModule gravity;
    gravity.type = VFXModuleType::Gravity;
    gravity.scalarA = look.gravity;
    VFXModule drag;
    drag.type = VFXModuleType::Drag;
    drag.scalarA = look.drag;
    VFXModule color;
    color.type = VFXModuleType::ColorOverLife;
    color.colorA = look.colorStart;
    color.colorB = look.colorEnd;
    VFXModule size;
    size.type = VFXModuleType::SizeOverLife;
    size.scalarA = look.sizeStart;
    size.scalarB = look.sizeEnd;
    desc.modules = {position, velocity, gravity, drag, color, size};
    return desc;
}

}  // namespace

VFXSystemAsset MakeTwoJetVFXSystem() {
    VFXSystemAsset asset;
    asset.reservedValue = 5.0f;
    asset.reservedFlag = true;
    // The x range -1.4..-1.2 centres this jet on -1.3. Its size falls from 0.18 to 0 as its alpha
    // fades out.
    asset.emitters.push_back(MakeJet({"EmberJet",
                                      1.8f,
                                      {-1.4f, -0.05f, -0.1f},
                                      {-1.2f, 0.05f, 0.1f},
                                      {-1.0f, 3.0f, -1.0f},
                                      {1.0f, 6.0f, 1.0f},
                                      -7.0f,
                                      0.3f,
                                      {1.0f, 0.5f, 0.1f, 1.0f},
                                      {0.8f, 0.1f, 0.05f, 0.0f},
                                      0.18f,
                                      0.0f}));
    // Mirrors the first box on x, but this jet grows from 0.12 to 0.22, so only its alpha, ending
    // at 0, fades it out.
    asset.emitters.push_back(MakeJet({"PlasmaJet",
                                      2.2f,
                                      {1.2f, -0.05f, -0.1f},
                                      {1.4f, 0.05f, 0.1f},
                                      {-1.5f, 3.5f, -1.5f},
                                      {1.5f, 6.5f, 1.5f},
                                      -3.0f,
                                      0.5f,
                                      {0.3f, 0.8f, 1.0f, 1.0f},
                                      {0.1f, 0.2f, 0.9f, 0.0f},
                                      0.12f,
                                      0.22f}));
    return asset;
}

}  // namespace kavo::rhi
