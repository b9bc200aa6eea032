#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>

#include <glm/vec3.hpp>

namespace orlith {

/// A model the game draws: its renderer mesh slot and texture (0 for none),
/// and whether it came from a model file (else the slot is a built-in
/// fallback).
struct ModelRef {
    std::uint32_t meshSlot = 0;
    std::uint32_t texture = 0;
    bool found = false;
};

/// The renderer's built-in meshes that stand in for missing models.
inline constexpr int kCubeMeshSlot = 0;      // the unit cube
inline constexpr int kSphereMeshSlot = 2;    // a sphere of diameter 1
inline constexpr int kCylinderMeshSlot = 3;  // a cylinder of diameter 1, 1 tall

/// A number in a model name, as C's "%g" prints it (12 -> "12", 2.5 -> "2.5").
[[nodiscard]] std::string ModelNumber(float value);
/// "platform_<x>x<z>" for a platform box of that size.
[[nodiscard]] std::string PlatformModelName(const glm::vec3& size);
/// "cover_<x>x<y>x<z>" for a cover box of that size.
[[nodiscard]] std::string CoverModelName(const glm::vec3& size);
/// "orlith_pad_<radius>" for an orlith of that capture radius.
[[nodiscard]] std::string OrlithPadModelName(float radius);

/// Looks the game's models up by name, once per name: the first of
/// "projects/OrlithHold/Models/<name>.gltf" and "Models/<name>.gltf" that
/// exists is imported; a name that exists nowhere is warned about once and
/// drawn with the caller's fallback slot. Main thread only.
class GameModels {
public:
    /// Imports one model file into the renderer; found is false when it fails.
    using Importer = std::function<ModelRef(const std::string& path)>;

    explicit GameModels(Importer importer = {}) : m_importer(std::move(importer)) {}

    /// The model of a name. A result from a file is the same for every
    /// caller; a fallback takes each caller's own slot.
    [[nodiscard]] ModelRef Load(const std::string& name, int fallbackSlot);

private:
    Importer m_importer;
    std::unordered_map<std::string, ModelRef> m_cache;  // found is false for a missing or failed model
};

}  // namespace orlith
