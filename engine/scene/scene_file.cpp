#include "engine/scene/scene_file.h"

#include <cassert>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/core/components/identity_components.h"
#include "engine/core/components/transform.h"
#include "engine/core/ecs/archetype.h"
#include "engine/core/ecs/component_type_id.h"
#include "engine/core/ecs/world.h"
#include "engine/core/log.h"
#include "engine/core/log_throttle.h"
#include "engine/core/platform/platform_file.h"
#include "engine/core/stop_request.h"
#include "engine/scene/entity_serializer.h"
#include "engine/scene/private/json_field_reader.h"

namespace kavo::scene {

using core::Log;
using core::LogLevel;
using core::World;
using nlohmann::json;

namespace {

constexpr int kSceneVersion = 2;

// JSON has no form for infinities and NaN (the library writes null), so such a
// value would make the saved entity unreadable.
bool AllFinite(const json& value) {
    switch (value.type()) {
        case json::value_t::number_float:
            return std::isfinite(*value.get_ptr<const double*>());
        case json::value_t::array:
        case json::value_t::object:
            for (const json& element : value) {
                if (!AllFinite(element)) {
                    return false;
                }
            }
            return true;
        default:
            return true;
    }
}

// A scene, prefab or cell file far above any real one (a million entities
// take about 200 MB) is refused before it is read.
constexpr std::uint64_t kMaxJsonFileBytes = std::uint64_t{1} << 30;

// The library's document builder, which gives up (the parse returns false)
// once a shutdown was requested, so a huge file does not hold the engine.
class StoppableDomParser : public nlohmann::detail::json_sax_dom_parser<json> {
public:
    explicit StoppableDomParser(json& root) : json_sax_dom_parser(root, /*allow_exceptions=*/true) {}
    bool start_object(std::size_t elements) {
        if ((++m_objects & 1023u) == 0 && core::IsStopRequested()) {
            return false;
        }
        return json_sax_dom_parser::start_object(elements);
    }

private:
    std::uint64_t m_objects = 0;
};

// --- Reading the entities of a document ----------------------------------------

struct DocumentLoad {
    std::uint32_t count = 0;
    EntityID root{};  // the first entity made
};

// Makes an entity of every element, then links each "parent" to the "id" of
// the same document. A fault in any element destroys every entity made from
// the array, so a rejected file leaves the world as it was.
bool InstantiateEntities(World& world, const json& elements, const std::string& path, DocumentLoad& load) {
    std::unordered_map<std::int32_t, EntityID> byId;
    std::vector<std::pair<EntityID, std::int32_t>> links;  // child, parent id
    std::vector<EntityID> created;

    for (std::size_t i = 0; i < elements.size(); ++i) {
        // A shutdown signal during a long load gives up between entities.
        if (core::IsStopRequested()) {
            for (auto it = created.rbegin(); it != created.rend(); ++it) {
                world.DestroyEntity(*it);
            }
            Log(LogLevel::Warning, "Core", "Loading '{}' stopped by a shutdown request; no entity of the file was kept",
                path);
            return false;
        }
        const json& element = elements[i];
        EntityReadResult result = EntityReadResult::NoTransform;
        const EntityID entity = DeserializeEntity(world, element, &result);
        const char* fault = nullptr;
        if (result == EntityReadResult::Invalid) {
            fault = "not a valid entity object";
        } else if (result == EntityReadResult::Created) {
            created.push_back(entity);
            if (const auto it = element.find("id"); it != element.end()) {
                std::int32_t id = 0;
                if (detail::ToInteger(*it, id)) {
                    byId[id] = entity;  // a later element with the same id wins
                } else {
                    fault = "\"id\" is not an integer";
                }
            }
            if (const auto it = element.find("parent"); fault == nullptr && it != element.end()) {
                std::int32_t parentId = 0;
                if (detail::ToInteger(*it, parentId)) {
                    links.emplace_back(entity, parentId);
                } else {
                    fault = "\"parent\" is not an integer";
                }
            }
        }
        if (fault != nullptr) {
            for (auto it = created.rbegin(); it != created.rend(); ++it) {
                world.DestroyEntity(*it);
            }
            Log(LogLevel::Error, "Core", "Rejected '{}': entities[{}]: {}; no entity of the file was kept", path, i,
                fault);
            return false;
        }
        if (result == EntityReadResult::Created) {
            if (load.root.IsNull()) {
                load.root = entity;
            }
            ++load.count;
        }
    }

    // Links wait until every element exists, so a child may come before its
    // parent. World::SetParents refuses (and reports) a link that closes a
    // cycle, in time linear in the file however deep its chains.
    std::vector<World::ParentLink> resolved;
    resolved.reserve(links.size());
    for (const auto& [child, parentId] : links) {
        const auto it = byId.find(parentId);
        if (it != byId.end() && it->second != child) {
            resolved.push_back({child, it->second});
        }
    }
    (void)world.SetParents(resolved);
    return true;
}

}  // namespace

bool ReadJsonFile(const std::string& path, json& out, core::VfsPathSource source) {
    const std::optional<std::vector<std::uint8_t>> bytes = core::VFS::Get().ReadFile(path, source, kMaxJsonFileBytes);
    if (!bytes) {
        return false;
    }
    try {
        json parsed;
        StoppableDomParser sax(parsed);
        const bool complete = json::sax_parse(bytes->begin(), bytes->end(), &sax, json::input_format_t::json,
                                              /*strict=*/true, /*ignore_comments=*/false);
        if (!complete) {
            Log(LogLevel::Warning, "Core", "Reading '{}' stopped by a shutdown request", path);
            return false;
        }
        out = std::move(parsed);
        return true;
    } catch (const json::exception& e) {
        // Syntax errors, invalid UTF-8 and numbers too large for a double all end here.
        Log(LogLevel::Error, "Core", "Failed to parse JSON '{}': {}", path, e.what());
        return false;
    }
}

void SerializeWorld(World& world, json& document) {
    assert(document.is_object() || document.is_null());
    json& entities = document["entities"];
    if (!entities.is_array()) {
        entities = json::array();
    }
    const std::uint32_t transformType = core::ComponentTypeId<Transform>();
    const std::uint32_t transientType = core::ComponentTypeId<core::Transient>();
    std::vector<EntityID> rows;
    for (std::size_t a = 0; a < world.GetArchetypes().size(); ++a) {
        const core::Archetype& archetype = *world.GetArchetypes()[a];
        if (!archetype.HasType(transformType) || archetype.HasType(transientType)) {
            continue;
        }
        // A copy: an extension writer must not change the tables, but if it
        // does the walk stays valid.
        rows = archetype.GetEntities();
        for (const EntityID entity : rows) {
            if (world.IsAlive(entity) && world.HasComponent<Transform>(entity)) {
                entities.push_back(SerializeEntity(world, entity));
            }
        }
    }
}

bool SaveScene(World& world, const std::string& path, std::size_t* writtenEntities) {
    json document = json::object();
    document["version"] = kSceneVersion;
    document["entities"] = json::array();
    SerializeWorld(world, document);
    const json& entities = document["entities"];

    for (const json& entity : entities) {
        if (!AllFinite(entity)) {
            Log(LogLevel::Error, "Core", "Failed to save scene '{}': entity {} holds a number that is not finite", path,
                entity.value("id", std::uint64_t{0}));
            return false;
        }
    }
    std::string text;
    try {
        text = document.dump(2);
    } catch (const json::exception& e) {
        // Text that is not valid UTF-8 cannot be written as JSON.
        Log(LogLevel::Error, "Core", "Failed to save scene '{}': {}", path, e.what());
        return false;
    }

    // Flushed to the disk before it replaces the old file, so an interrupted
    // save leaves the previous file whole.
    const pal::WriteResult outcome = pal::ReplaceFile(path, text, {.sync = true});
    if (outcome.status == pal::WriteStatus::OpenFailed) {
        Log(LogLevel::Error, "Core", "Failed to open file for writing: {}", path);
        return false;
    }
    if (outcome.status == pal::WriteStatus::NotRegular) {
        Log(LogLevel::Error, "Core", "Failed to write scene file '{}': it is not a regular file; left as it is", path);
        return false;
    }
    if (outcome.status == pal::WriteStatus::WriteFailed) {
        Log(LogLevel::Error, "Core", "Failed to write scene file '{}': {} failed: {}; the previous file is kept", path,
            outcome.step, std::strerror(outcome.error));
        return false;
    }
    Log(LogLevel::Info, "Core", "Scene saved to '{}' ({} entities)", path, entities.size());
    if (writtenEntities != nullptr) {
        *writtenEntities = entities.size();
    }
    return true;
}

bool LoadScene(World& world, const std::string& path, core::VfsPathSource source) {
    json document;
    if (!ReadJsonFile(path, document, source)) {
        Log(LogLevel::Error, "Core", "Failed to open scene file: {}", path);
        return false;
    }
    const auto entities = document.is_object() ? document.find("entities") : document.end();
    if (!document.is_object() || entities == document.end() || !entities->is_array()) {
        Log(LogLevel::Error, "Core", "Scene file has no entities array");
        return false;
    }
    DocumentLoad load;
    if (!InstantiateEntities(world, *entities, path, load)) {
        return false;
    }
    Log(LogLevel::Info, "Core", "Scene loaded from '{}' ({} entities)", path, load.count);
    return true;
}

namespace {

// Scripts spawn in loops: the failures of one call after another are paced.
std::string PrefabFailureHeldBack(bool& show) {
    static core::LogThrottle failures(1.0, 32);
    std::uint64_t held = 0;
    show = failures.Allow(held);
    return held > 0 ? " (" + std::to_string(held) + " more failures held back)" : std::string();
}

}  // namespace

EntityID InstantiatePrefab(World& world, const std::string& path, core::VfsPathSource source) {
    json document;
    if (!ReadJsonFile(path, document, source)) {
        bool show = false;
        const std::string held = PrefabFailureHeldBack(show);
        if (show) {
            Log(LogLevel::Error, "Core", "InstantiatePrefab: cannot open '{}'{}", path, held);
        }
        return kNullEntity;
    }

    EntityID root{};
    const auto entities = document.is_object() ? document.find("entities") : document.end();
    if (document.is_object() && entities != document.end() && entities->is_array() && !entities->empty()) {
        DocumentLoad load;
        if (!InstantiateEntities(world, *entities, path, load)) {
            return kNullEntity;
        }
        root = load.root;
    } else {
        const auto single = document.is_object() ? document.find("entity") : document.end();
        const json& object = (document.is_object() && single != document.end()) ? *single : document;
        root = DeserializeEntity(world, object);
    }
    if (root.IsNull()) {
        bool show = false;
        const std::string held = PrefabFailureHeldBack(show);
        if (show) {
            Log(LogLevel::Error, "Core", "InstantiatePrefab: '{}' has no valid entity{}", path, held);
        }
        return kNullEntity;
    }

    // The root names the file it came from, even when its object named another.
    if (world.HasComponent<core::PrefabInstance>(root)) {
        core::PrefabInstance* instance = world.GetComponent<core::PrefabInstance>(root);
        detail::CopyText(path, instance->path, sizeof(instance->path));
    } else {
        core::PrefabInstance instance{};
        detail::CopyText(path, instance.path, sizeof(instance.path));
        world.AddComponent(root, instance);
    }
    return root;
}

}  // namespace kavo::scene
