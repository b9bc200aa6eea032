#include "engine/scene/scene_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cassert>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/core/ecs/archetype.h"
#include "engine/core/ecs/component_type_id.h"
#include "engine/core/components/identity_components.h"
#include "engine/core/log.h"
#include "engine/core/components/transform.h"
#include "engine/core/ecs/world.h"
#include "engine/scene/entity_serializer.h"
#include "engine/scene/private/json_field_reader.h"

namespace kavo::scene {

using core::Log;
using core::LogLevel;
using core::World;
using nlohmann::json;

namespace {

constexpr int kSceneVersion = 2;

// --- Writing a file in place ----------------------------------------------------

enum class WriteStatus : std::uint8_t { Ok, OpenFailed, WriteFailed };

struct WriteOutcome {
    WriteStatus status = WriteStatus::Ok;
    const char* step = "";  // the failing call
    int error = 0;          // its errno
};

std::string DirectoryOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Writes the bytes to a fresh temporary file beside `path`, flushes it to the
// disk and renames it over `path`. Until the rename the old file is untouched,
// and the rename replaces it in one step, so a crash, a kill or a full disk at
// any moment leaves either the old file or the new one, never a mix.
WriteOutcome ReplaceFile(const std::string& path, std::string_view bytes) {
    static std::atomic<unsigned> counter{0};
    const std::string temp = path + ".tmp" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        return {WriteStatus::OpenFailed, "open", errno};
    }
    const auto fail = [&](const char* step, int error) {
        if (fd >= 0) {
            ::close(fd);
        }
        ::unlink(temp.c_str());
        return WriteOutcome{WriteStatus::WriteFailed, step, error};
    };

    std::size_t done = 0;
    while (done < bytes.size()) {
        const std::size_t chunk = std::min<std::size_t>(bytes.size() - done, std::size_t{1} << 20);
        const ssize_t written = ::write(fd, bytes.data() + done, chunk);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return fail("write", written == 0 ? ENOSPC : errno);
        }
        done += static_cast<std::size_t>(written);
    }
    if (::fsync(fd) != 0) {
        return fail("fsync", errno);
    }
    const int closed = ::close(fd);
    fd = -1;
    if (closed != 0) {
        return fail("close", errno);
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        return fail("rename", errno);
    }
    // The new directory entry reaches the disk with the directory; best effort.
    const int dir = ::open(DirectoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return {};
}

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
    // parent. World::SetParent refuses (and reports) a link that closes a cycle.
    for (const auto& [child, parentId] : links) {
        const auto it = byId.find(parentId);
        if (it != byId.end() && it->second != child) {
            (void)world.SetParent(child, it->second);
        }
    }
    return true;
}

}  // namespace

bool ReadJsonFile(const std::string& path, json& out, core::VfsPathSource source) {
    const std::optional<std::vector<std::uint8_t>> bytes = core::VFS::Get().ReadFile(path, source);
    if (!bytes) {
        return false;
    }
    try {
        json parsed = json::parse(bytes->begin(), bytes->end(), nullptr, /*allow_exceptions=*/true,
                                  /*ignore_comments=*/false);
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

bool SaveScene(World& world, const std::string& path) {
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

    const WriteOutcome outcome = ReplaceFile(path, text);
    if (outcome.status == WriteStatus::OpenFailed) {
        Log(LogLevel::Error, "Core", "Failed to open file for writing: {}", path);
        return false;
    }
    if (outcome.status == WriteStatus::WriteFailed) {
        Log(LogLevel::Error, "Core", "Failed to write scene file '{}': {} failed: {}; the previous file is kept", path,
            outcome.step, std::strerror(outcome.error));
        return false;
    }
    Log(LogLevel::Info, "Core", "Scene saved to '{}' ({} entities)", path, entities.size());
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

EntityID InstantiatePrefab(World& world, const std::string& path, core::VfsPathSource source) {
    json document;
    if (!ReadJsonFile(path, document, source)) {
        Log(LogLevel::Error, "Core", "InstantiatePrefab: cannot open '{}'", path);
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
        Log(LogLevel::Error, "Core", "InstantiatePrefab: '{}' has no valid entity", path);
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
