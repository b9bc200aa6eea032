/*
 * Builds model names from box sizes and radii, and loads models by name with a cache in front of
 * the importer. Failed lookups are cached as well, so a missing file costs one search and one
 * warning.
 */
#include "projects/OrlithHold/Source/presentation/game_models.h"

#include <cstdio>

#include "engine/core/log.h"
#include "engine/scene/model_loader.h"

namespace orlith {

namespace {

// Tried in order: from the repository root, then from a packaged game's root.
constexpr const char* kModelFolders[] = {"projects/OrlithHold/Models/", "Models/"};

// A negative slot becomes 0, the cube; found stays false so callers can tell it from a loaded
// model.
ModelRef Fallback(int slot) { return ModelRef{static_cast<std::uint32_t>(slot < 0 ? 0 : slot), 0, false}; }

}  // namespace

// "%g" drops trailing zeros and keeps six significant digits, which fits easily in the buffer.
std::string ModelNumber(float value) {
    char text[32];
    std::snprintf(text, sizeof(text), "%g", static_cast<double>(value));
    return text;
}

// Height is left out, so platforms of 12 x 1 x 8 and 12 x 3 x 8 share "platform_12x8".
std::string PlatformModelName(const glm::vec3& size) {
    return "platform_" + ModelNumber(size.x) + "x" + ModelNumber(size.z);
}

std::string CoverModelName(const glm::vec3& size) {
    return "cover_" + ModelNumber(size.x) + "x" + ModelNumber(size.y) + "x" + ModelNumber(size.z);
}

std::string OrlithPadModelName(float radius) { return "orlith_pad_" + ModelNumber(radius); }

ModelRef GameModels::Load(const std::string& name, int fallbackSlot) {
    if (const auto it = m_cache.find(name); it != m_cache.end()) {
        // The fallback is built per call and not cached, because two callers may ask for one name
        // with different slots.
        return it->second.found ? it->second : Fallback(fallbackSlot);
    }
    ModelRef result;
    bool exists = false;
    for (const char* folder : kModelFolders) {
        const std::string path = std::string(folder) + name + ".gltf";
        if (kavo::scene::ModelExists(path)) {
            exists = true;
            // A file that fails to import is reported by the importer itself.
            if (m_importer) {
                result = m_importer(path);
            }
            // The first folder holding the file decides, even if its import fails; the second is
            // not tried then.
            break;
        }
    }
    if (!exists) {
        kavo::core::Log(kavo::core::LogLevel::Warning, "App", "Orlith Hold: model '{}' not found, drawing a placeholder",
                        name);
    }
    if (!result.found) {
        // Drops any slot or texture that came back with a failed import.
        result = ModelRef{};
    }
    m_cache.emplace(name, result);
    return result.found ? result : Fallback(fallbackSlot);
}

}  // namespace orlith
