#include "engine/rhi/particles/vfx/vfx_system_instance.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <utility>

#include "engine/rhi/particles/vfx/vfx_count.h"
#include "engine/rhi/particles/vfx/vfx_particle.h"

namespace kavo::rhi {

namespace {

using SlotTrails = std::vector<std::vector<glm::vec3>>;

constexpr std::uint32_t kMaxTrailPoints = 64;

// Spawns into the first free slot from 0; null when the pool is full. A
// reused slot starts with an empty trail. `searchFrom` carries the search
// through one run of spawns: nothing dies between them, so every slot before
// the last one taken is still in use and the first free slot lies after it
// (a burst of n costs n, not n squared).
CPUParticle* SpawnOne(const VFXEmitterDesc& desc, VFXEmitterState& pool, SlotTrails* trails, const glm::vec3& origin,
                      std::mt19937& rng, std::size_t& searchFrom) {
    for (std::size_t j = searchFrom; j < pool.particles.size(); ++j) {
        CPUParticle& slot = pool.particles[j];
        if (slot.alive) {
            continue;
        }
        SpawnVFXParticle(desc, slot, origin, rng);
        if (trails != nullptr && j < trails->size()) {
            (*trails)[j].clear();
        }
        ++pool.liveCount;
        searchFrom = j + 1;
        return &slot;
    }
    searchFrom = pool.particles.size();
    return nullptr;
}

}  // namespace

const VFXAssetSlot* VFXSystemInstance::GetAsset() const {
    if (assets == nullptr || assetIndex >= assets->size()) {
        return nullptr;
    }
    return &(*assets)[assetIndex];
}

void VFXSystemInstance::Attach(const std::vector<VFXAssetSlot>& assetList, std::uint32_t index,
                               std::vector<VFXEmitterState>& states) {
    assets = &assetList;
    assetIndex = index;
    emitterStates = &states;
    const std::vector<VFXEmitterDesc>& emitters = assetList[index].asset.emitters;
    trails.assign(emitters.size(), {});
    for (std::size_t i = 0; i < emitters.size(); ++i) {
        VFXEmitterState state;
        state.particles.resize(emitters[i].maxParticles);
        states.push_back(std::move(state));
        spawnRecords.push_back(VFXSpawnRecord{static_cast<std::uint32_t>(i), 0.0f, false});
        if (emitters[i].kind == VFXRendererKind::Ribbon) {
            trails[i].resize(emitters[i].maxParticles);
        }
    }
}

void VFXSystemInstance::Update(float dt, const glm::vec3& position) {
    const VFXAssetSlot* slot = GetAsset();
    if (slot == nullptr || emitterStates == nullptr || paused) {
        return;
    }
    time += dt;
    const std::vector<VFXEmitterDesc>& emitters = slot->asset.emitters;
    std::vector<VFXEmitterState>& states = *emitterStates;
    eventQueue.clear();

    // A burst of emitter `i`'s sub-emitter modules of one kind, fired by q.
    // The extra count's draw is taken only for a valid target.
    auto queueEvents = [&](const VFXEmitterDesc& desc, std::size_t i, VFXModuleType kind, const CPUParticle& q) {
        for (const VFXModule& m : desc.modules) {
            if (m.type != kind || m.targetEmitter < 0 || static_cast<std::size_t>(m.targetEmitter) >= emitters.size() ||
                static_cast<std::size_t>(m.targetEmitter) == i) {
                continue;
            }
            std::uint64_t count = SaturatingCount(m.scalarA);
            if (m.scalarB > 0.0f) {
                count += SaturatingCount(VFXUniform(rng) * m.scalarB);
            }
            count = std::min<std::uint64_t>(count, std::numeric_limits<std::int32_t>::max());
            if (count == 0) {
                continue;
            }
            SubEmitterEvent event;
            event.target = static_cast<std::uint32_t>(m.targetEmitter);
            event.count = static_cast<std::int32_t>(count);
            event.position = q.position;
            event.color = q.color;
            event.velocity = q.velocity;
            event.inheritColor = m.vectorA.x;
            event.inheritVelocity = m.vectorA.y;
            event.unusedZ = m.vectorA.z;
            eventQueue.push_back(event);
        }
    };

    for (std::size_t i = 0; i < emitters.size() && i < spawnRecords.size(); ++i) {
        const VFXEmitterDesc& desc = emitters[i];
        VFXSpawnRecord& rec = spawnRecords[i];
        if (rec.stateIndex >= states.size()) {
            continue;
        }
        VFXEmitterState& pool = states[rec.stateIndex];
        SlotTrails* slotTrails = desc.kind == VFXRendererKind::Ribbon && i < trails.size() ? &trails[i] : nullptr;
        const std::uint32_t keep = std::clamp(desc.trailLength, 1u, kMaxTrailPoints);

        std::size_t searchFrom = 0;
        if (!rec.burstDone && desc.burstCount > 0.0f) {
            // A pool fills long before a huge count runs out.
            const std::uint32_t burst = SaturatingCount(desc.burstCount);
            for (std::uint32_t k = 0; k < burst; ++k) {
                if (SpawnOne(desc, pool, slotTrails, position, rng, searchFrom) == nullptr) {
                    break;
                }
            }
            rec.burstDone = true;
        }
        rec.spawnAccumulator += dt * desc.spawnRate;
        while (rec.spawnAccumulator >= 1.0f) {
            rec.spawnAccumulator -= 1.0f;  // kept even when the pool turns out to be full
            if (SpawnOne(desc, pool, slotTrails, position, rng, searchFrom) == nullptr) {
                break;
            }
        }

        // Every live slot, those spawned above included, steps once.
        stepSlots.clear();
        for (std::size_t j = 0; j < pool.particles.size(); ++j) {
            if (pool.particles[j].alive) {
                stepSlots.push_back(static_cast<std::uint32_t>(j));
            }
        }
        lifeFractions.resize(stepSlots.size());
        UpdateVFXParticles(desc, pool.particles, stepSlots, lifeFractions, dt);
        for (const std::uint32_t j : stepSlots) {
            const CPUParticle& particle = pool.particles[j];
            // Collision events go before death events: a particle killed by
            // its collision queues both, in that order.
            if (particle.collided) {
                queueEvents(desc, i, VFXModuleType::SubEmitterOnCollision, particle);
            }
            if (!particle.alive) {
                queueEvents(desc, i, VFXModuleType::SubEmitterOnDeath, particle);
                if (pool.liveCount > 0) {
                    --pool.liveCount;
                }
            } else if (slotTrails != nullptr && j < slotTrails->size()) {
                std::vector<glm::vec3>& trail = (*slotTrails)[j];
                if (trail.size() >= keep) {
                    trail.erase(trail.begin());
                }
                trail.push_back(particle.position);
            }
        }
    }

    // Bursts run after every emitter has stepped, so their particles are
    // first updated in the next step.
    for (const SubEmitterEvent& event : eventQueue) {
        if (event.target >= spawnRecords.size() || spawnRecords[event.target].stateIndex >= states.size()) {
            continue;
        }
        const VFXEmitterDesc& desc = emitters[event.target];
        VFXEmitterState& pool = states[spawnRecords[event.target].stateIndex];
        SlotTrails* slotTrails =
            desc.kind == VFXRendererKind::Ribbon && event.target < trails.size() ? &trails[event.target] : nullptr;
        const float f = std::clamp(event.inheritColor, 0.0f, 1.0f);
        std::size_t searchFrom = 0;
        for (std::int32_t k = 0; k < event.count; ++k) {
            CPUParticle* particle = SpawnOne(desc, pool, slotTrails, event.position, rng, searchFrom);
            if (particle == nullptr) {
                break;
            }
            if (f > 0.0f) {
                particle->color = (1.0f - f) * particle->color + f * event.color;
            }
            if (event.inheritVelocity != 0.0f) {
                particle->velocity += event.inheritVelocity * event.velocity;
            }
        }
    }
}

}  // namespace kavo::rhi
