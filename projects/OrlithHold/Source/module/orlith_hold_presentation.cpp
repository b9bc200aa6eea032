/*
 * Creates the entities, models, camera and sounds that show a match, then poses them from the
 * match state. StartPresentation runs once the match has its units and fills the lists that
 * UpdateVisuals walks by index. UpdateVisuals reads units through GetUnitView, so a client draws
 * its session's view, while orliths and spire charge come straight from m_match.
 */
#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "engine/core/ecs/world.h"
#include "engine/core/input/input_system.h"
#include "engine/scene/mesh_assets.h"
#include "engine/ui/screens/hud_screen.h"
#include "engine/ui/screens/screen_ids.h"
#include "engine/ui/screens/screen_manager.h"
#include "projects/OrlithHold/Source/module/orlith_hold.h"
#include "projects/OrlithHold/Source/presentation/chase_camera.h"
#include "projects/OrlithHold/Source/presentation/visual_entity.h"

namespace orlith {

namespace {

// The engine's HUD elements the game has no use for; the crosshair stays.
constexpr const char* kHiddenHudElements[] = {"health", "mana", "ammo", "minimap", "compass", "score"};
// Stands in for the team colour when a unit's team is not one of the arena's.
constexpr glm::vec3 kOne{1.0f, 1.0f, 1.0f};

}  // namespace

// m_context.world must be set before this call, since the scenery and unit visuals are spawned
// into it.
void OrlithHold::StartPresentation() {
    kavo::core::InputSystem::Get().PushMap(MakeGameInputMap());
    if (m_context.cameras != nullptr) {
        m_chaseCamera = AddChaseCamera(*m_context.cameras);
    }

    kavo::rhi::Renderer* renderer = m_context.renderer;
    // The importer has to be in place before BuildScenery and the LoadGameModel calls below, which
    // load through m_models. It keeps the renderer pointer, so the renderer must outlive any later
    // load.
    m_models = GameModels([renderer](const std::string& path) {
        const kavo::scene::MeshAssetImportResult imported = kavo::scene::ImportMeshAsset(*renderer, path);
        return imported.ok ? ModelRef{static_cast<std::uint32_t>(imported.meshId), imported.textureId, true}
                           : ModelRef{};
    });
    BuildScenery();
    const ModelRef body = LoadGameModel("unit_body", kCylinderMeshSlot);
    const ModelRef head = LoadGameModel("unit_head", kSphereMeshSlot);
    const ModelRef wave = LoadGameModel("pulse_wave", kSphereMeshSlot);
    m_unitVisuals.clear();
    // Visuals are added in unit order, so m_unitVisuals[i] belongs to m_match.units[i];
    // UpdateVisuals relies on this.
    for (const Unit& unit : m_match.units) {
        const glm::vec3 team = unit.team < m_arena.teams.size() ? m_arena.teams[unit.team].color : kOne;
        m_unitVisuals.push_back(SpawnUnitVisual(*m_context.world, body, head, wave, unit.position, team));
    }
    // One fresh entry for each visual keeps the two lists the same length.
    m_unitEffects.assign(m_unitVisuals.size(), UnitEffects{});

    // Must come before StartAmbience, which returns without playing while m_sounds has no audio
    // engine.
    m_sounds.SetAudio(m_context.audio);
    StartAmbience();

    if (m_context.screens != nullptr) {
        // The cast gives null when the screen is absent or of another type, and the HUD is then
        // left as it is.
        if (auto* hud =
                dynamic_cast<kavo::screens::HUDScreen*>(m_context.screens->FindScreen(kavo::screens::kHudScreenId))) {
            for (const char* element : kHiddenHudElements) {
                (void)hud->SetElementVisible(element, false);
            }
        }
    }
}

ModelRef OrlithHold::LoadGameModel(const std::string& name, int fallbackSlot) {
    return m_models.Load(name, fallbackSlot);
}

kavo::EntityID OrlithHold::SpawnMeshEntity(int meshSlot, const glm::vec3& position, const glm::vec3& scale,
                                           const glm::vec4& colour, const glm::vec3& emissive) {
    // A negative slot becomes 0; cast directly, -1 would turn into 4294967295.
    return SpawnVisualEntity(*m_context.world, static_cast<std::uint32_t>(std::max(meshSlot, 0)), position, scale,
                             colour, emissive);
}

void OrlithHold::SetEntityTransform(kavo::EntityID entity, const glm::vec3& position, const glm::vec3& scale,
                                    float yaw) {
    SetVisualTransform(*m_context.world, entity, position, scale, yaw);
}

void OrlithHold::BuildScenery() { m_scenery = BuildArenaScenery(*m_context.world, m_arena, m_models); }

void OrlithHold::UpdateVisuals() {
    // Also covers a run without a renderer, where there is nothing to pose.
    if (!m_hasRenderer || m_context.world == nullptr) {
        return;
    }
    kavo::core::World& world = *m_context.world;
    const auto clock = static_cast<float>(m_renderedTime);

    std::vector<SoundCue> cues;
    // The lists can differ in length if units are added after StartPresentation: with 8 units and
    // 6 visuals, only the first 6 are posed.
    const std::size_t units = std::min({m_match.units.size(), m_unitVisuals.size(), m_unitEffects.size()});
    for (std::size_t i = 0; i < units; ++i) {
        const int index = static_cast<int>(i);
        const bool local = index == m_localSeat;
        const UnitView view = GetUnitView(index);
        // The list is shared by all units to save allocations; without the clear, a unit would
        // repeat the cues of those before it.
        cues.clear();
        CollectUnitSounds(index, local, view, m_unitEffects[i], cues);
        for (const SoundCue& cue : cues) {
            PlaySoundAt(cue.name, cue.position, cue.volume, cue.pitch);
        }
        const std::uint8_t team = m_match.units[i].team;
        // Looked up each frame rather than kept from the spawn, so a later change of team reaches
        // PoseUnit.
        const glm::vec3 colour = team < m_arena.teams.size() ? m_arena.teams[team].color : kOne;
        PoseUnit(world, m_unitVisuals[i], index, local, view, colour, m_match.tuning.pulseRange, clock);
    }

    // Teams 0 and 1 are read without a size check, so the arena must have both by now.
    const std::array<glm::vec3, 2> teamColours = {m_arena.teams[0].color, m_arena.teams[1].color};
    const std::size_t orliths =
        std::min({m_scenery.orliths.size(), m_match.orliths.size(), m_arena.orliths.size()});
    for (std::size_t j = 0; j < orliths; ++j) {
        PoseOrlith(world, m_scenery.orliths[j], static_cast<int>(j), m_match.orliths[j], m_arena.orliths[j].position,
                   teamColours, clock);
    }
    for (std::size_t team = 0; team < 2; ++team) {
        PoseSpireColumn(world, m_scenery.spires[team].column, m_arena.teams[team].spire, m_match.charge[team],
                        m_arena.spireMax);
    }
}

}  // namespace orlith
