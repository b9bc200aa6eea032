// The script host's world slots: material colours and visibility of
// entities, scene changes and prefab spawning. Paths that scripts give are
// content: an absolute or climbing path is refused by the file system's
// content rule and changes nothing.
#include <cmath>

#include <glm/gtc/quaternion.hpp>

#include "engine/app/engine.h"
#include "engine/core/components/render_components.h"
#include "engine/core/components/transform.h"
#include "engine/core/ecs/world.h"
#include "engine/core/files/vfs.h"
#include "engine/core/log.h"
#include "engine/core/log_throttle.h"
#include "engine/scene/scene_file.h"
#include "engine/scripting/script_host.h"

namespace kavo::app {

namespace {

// The entity's material, added with its defaults when missing; null for a
// handle that names no live entity (adding a component to one would corrupt
// the world, and the Lua side is not the only caller).
core::MaterialParams* LiveMaterial(core::World* world, EntityID entity) {
    if (world == nullptr || !world->IsAlive(entity)) {
        return nullptr;
    }
    if (core::MaterialParams* material = world->GetComponent<core::MaterialParams>(entity)) {
        return material;
    }
    return &world->AddComponent(entity, core::MaterialParams{});
}

}  // namespace

void Engine::FillScriptWorldSlots(scripting::ScriptHost& host) {
    host.setColor = [this](EntityID entity, const glm::vec4& rgba) {
        if (core::MaterialParams* material = LiveMaterial(m_world.get(), entity)) {
            material->baseColor = rgba;
        }
    };
    host.setEmissive = [this](EntityID entity, const glm::vec3& rgb) {
        if (core::MaterialParams* material = LiveMaterial(m_world.get(), entity)) {
            material->emissive = rgb;
        }
    };
    host.setVisible = [this](EntityID entity, bool visible) {
        if (!m_world || !m_world->IsAlive(entity)) {
            return;
        }
        if (core::MeshComponent* mesh = m_world->GetComponent<core::MeshComponent>(entity)) {
            mesh->visible = visible;
        }
    };
    host.loadScene = [this](const std::string& path) {
        if (!core::VFS::Get().Exists(path, core::VfsPathSource::Content)) {
            // A script may ask in a loop: the lines are paced.
            static core::LogThrottle missing(1.0, 32);
            std::uint64_t held = 0;
            if (missing.Allow(held)) {
                core::Log(core::LogLevel::Error, "App", "kavo.loadScene: '{}' not found{}", path,
                          held > 0 ? " (" + std::to_string(held) + " more held back)" : std::string());
            }
            return false;
        }
        RequestSceneLoad(path);  // a later request in the same frame replaces this one
        return true;
    };
    host.spawn = [this](const std::string& path, const glm::vec3& position, float yaw) -> EntityID {
        if (!m_world) {
            return EntityID{};
        }
        const EntityID entity = scene::InstantiatePrefab(*m_world, path, core::VfsPathSource::Content);
        if (entity.IsNull()) {
            return entity;
        }
        if (Transform* transform = m_world->GetComponent<Transform>(entity)) {
            transform->position = position;
            if (yaw != 0.0f) {  // a NaN counts as a turn too
                transform->rotation = glm::angleAxis(yaw, glm::vec3(0.0f, 1.0f, 0.0f)) * transform->rotation;
            }
            m_world->MarkTransformDirty(entity);
        }
        return entity;
    };
}

}  // namespace kavo::app
