#pragma once

#include <cstddef>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/core/ecs/entity_id.h"
#include "engine/core/files/vfs.h"

namespace kavo::core {
class World;
}

namespace kavo::scene {

/// Reads a whole JSON file through the virtual file system and parses it
/// strictly (no comments, nothing but white space after the value). A missing
/// file returns false without a message; a syntax error, invalid UTF-8 or a
/// number beyond the double range logs "Failed to parse JSON '{}': {}" and
/// returns false. `out` changes only on success. Content paths (the default)
/// must be relative and stay inside the content root; pass User for a path the
/// engine or the user chose (a save folder, the command line).
[[nodiscard]] bool ReadJsonFile(const std::string& path, nlohmann::json& out,
                                core::VfsPathSource source = core::VfsPathSource::Content);

/// Appends the entity object of every persistent entity (holds Transform, not
/// Transient) to `document["entities"]`: archetypes in the world's order,
/// entities in row order.
void SerializeWorld(core::World& world, nlohmann::json& document);

/// Writes every persistent entity into a scene document ({"entities", "version":
/// 2}, two-space indent, keys in byte order). The bytes go to a temporary file
/// beside `path` that is flushed to disk and then renamed over it, so an
/// interrupted or failed save leaves the previous file whole. Missing
/// directories are not created. False, with a log line, when the document
/// cannot be written (a non-finite number, text that is not UTF-8) or any
/// file operation fails; logs "Scene saved to '{}' ({} entities)" on success.
/// `writtenEntities`, when given, receives the number of entities in the
/// written file (set on success only).
[[nodiscard]] bool SaveScene(core::World& world, const std::string& path, std::size_t* writtenEntities = nullptr);

/// Adds the entities of a scene or streaming-cell file to the world (entities
/// already there are untouched) and links "parent" to "id" within the file once
/// every element is read. Elements without "Transform" are skipped. A file that
/// cannot be read or parsed, has no "entities" array, or holds an invalid
/// element or id fails with a log line and leaves the world as it was.
[[nodiscard]] bool LoadScene(core::World& world, const std::string& path,
                             core::VfsPathSource source = core::VfsPathSource::Content);

/// Adds the entities of a prefab file and returns its root (the null id on
/// failure, with a log line). The file is an object with a non-empty
/// "entities" array (ids and parents linked as in a scene; the first entity made
/// is the root), or an object whose "entity" key holds the one entity object,
/// or itself the one entity object. The root's PrefabInstance holds `path`
/// (cut to 191 bytes). Transforms are kept as stored.
[[nodiscard]] EntityID InstantiatePrefab(core::World& world, const std::string& path,
                                         core::VfsPathSource source = core::VfsPathSource::Content);

}  // namespace kavo::scene
