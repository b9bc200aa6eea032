#include "engine/scene/project_reader.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <exception>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/core/files/vfs.h"
#include "engine/core/log.h"
#include "engine/core/platform/platform_path.h"
#include "engine/scene/project_manager.h"

namespace kavo::scene {
namespace {

using Json = nlohmann::json;

// The reader reports every type mismatch through the JSON library's own
// exceptions, so the log line always carries the library's message.
const Json& RequireArray(const Json& value) {
    if (!value.is_array()) {
        throw Json::type_error::create(302, std::string("type must be array, but is ") + value.type_name(), &value);
    }
    return value;
}

// Whole numbers keep their low 32 bits; fractional ones are truncated toward
// zero and held to the i32 range, since an out-of-range float-to-int cast is
// undefined.
std::int32_t ToInt32(const Json& value) {
    if (value.is_number_float()) {
        const double t = std::trunc(value.get<double>());
        if (t <= static_cast<double>(INT32_MIN)) {
            return INT32_MIN;
        }
        if (t >= static_cast<double>(INT32_MAX)) {
            return INT32_MAX;
        }
        return static_cast<std::int32_t>(t);
    }
    if (value.is_boolean()) {
        return value.get<bool>() ? 1 : 0;
    }
    return static_cast<std::int32_t>(value.get<std::int64_t>());  // non-numbers throw
}

// A collision mask: booleans as 0/1, integers cut to their low 8 bits,
// fractional numbers truncated toward zero first (then cut the same way).
std::uint8_t ToMask(const Json& value) {
    if (value.is_number_float()) {
        double low = std::fmod(std::trunc(value.get<double>()), 256.0);  // exact
        if (low < 0.0) {
            low += 256.0;
        }
        return static_cast<std::uint8_t>(low);
    }
    if (value.is_boolean()) {
        return value.get<bool>() ? 1 : 0;
    }
    if (value.is_number_unsigned()) {
        return static_cast<std::uint8_t>(value.get<std::uint64_t>() & 0xFFu);
    }
    return static_cast<std::uint8_t>(static_cast<std::uint64_t>(value.get<std::int64_t>()) & 0xFFu);
}

float ToFloat(const Json& value) {
    const double d = value.get<double>();
    if (d > static_cast<double>(FLT_MAX)) {
        return FLT_MAX;
    }
    if (d < -static_cast<double>(FLT_MAX)) {
        return -FLT_MAX;
    }
    return static_cast<float>(d);
}

std::vector<ProjectInputBinding> ReadInputBindings(const Json& list) {
    std::vector<ProjectInputBinding> bindings;
    for (const Json& element : list) {
        ProjectInputBinding binding;
        binding.name = element.value("name", std::string());
        binding.axis = element.value("axis", false);
        binding.source = element.value("source", std::string());
        if (element.contains("scale")) {
            binding.scale = ToFloat(element.at("scale"));
        }
        if (!binding.name.empty() && !binding.source.empty()) {
            bindings.push_back(std::move(binding));
        }
    }
    return bindings;
}

void ReadSettings(const Json& s, ProjectSettings& out) {
    out.companyName = s.value("companyName", out.companyName);
    out.version = s.value("version", out.version);
    out.description = s.value("description", out.description);
    out.gameModule = s.value("gameModule", out.gameModule);
    out.startupScene = s.value("startupScene", out.startupScene);
    out.icon = s.value("icon", out.icon);

    out.startupCommands.clear();
    if (const auto it = s.find("startupCommands"); it != s.end() && it->is_array()) {
        for (const Json& command : *it) {
            if (command.is_string()) {
                out.startupCommands.push_back(command.get<std::string>());
            }
        }
    }

    out.inputBindings.clear();
    if (const auto it = s.find("inputBindings"); it != s.end() && it->is_array()) {
        out.inputBindings = ReadInputBindings(*it);
    }

    if (const auto it = s.find("solverIterations"); it != s.end()) {
        out.solverIterations = ToInt32(*it);
    }
    if (const auto it = s.find("collisionMatrix"); it != s.end() && it->is_array() && it->size() == 8) {
        std::uint8_t masks[8];
        for (std::size_t i = 0; i < 8; ++i) {
            masks[i] = ToMask((*it)[i]);
        }
        std::copy(std::begin(masks), std::end(masks), std::begin(out.collisionMatrix));
    }
    if (const auto it = s.find("aaMethod"); it != s.end()) {
        out.aaMethod = ToInt32(*it);
    }
    if (const auto it = s.find("shadowQuality"); it != s.end()) {
        out.shadowQuality = ToInt32(*it);
    }
    if (const auto it = s.find("gravity"); it != s.end() && it->is_array() && it->size() == 3) {
        out.gravity = {ToFloat((*it)[0]), ToFloat((*it)[1]), ToFloat((*it)[2])};
    }
}

}  // namespace

std::string ProjectDirectoryOf(const std::string& path) {
    return std::string(pal::ParentDirectory(path));
}

bool ReadProjectFile(ProjectManager& /*manager*/, const std::string& path, ProjectDescriptor& out) {
    // The path comes from the command line or the engine's own pak scan, so
    // it is opened as given rather than confined to the content root.
    // A descriptor is a few kilobytes; far larger files are refused unread.
    constexpr std::uint64_t kMaxProjectFileBytes = std::uint64_t{16} << 20;
    const std::optional<std::vector<std::uint8_t>> bytes =
        core::VFS::Get().ReadFile(path, core::VfsPathSource::User, kMaxProjectFileBytes);
    if (!bytes) {
        return false;
    }
    // An empty file is a descriptor that does not parse, and says so.

    try {
        const Json doc = Json::parse(bytes->begin(), bytes->end(), nullptr, true, false);
        out.path = path;
        out.name = doc.value("name", std::string("Untitled"));
        out.engineVersion = doc.value("engineVersion", std::string("0.1.0"));
        out.lastOpenScene = doc.value("lastOpenScene", std::string());
        if (const auto it = doc.find("recentScenes"); it != doc.end()) {
            for (const Json& scene : RequireArray(*it)) {
                out.recentScenes.push_back(scene.get<std::string>());
            }
        }
        if (const auto it = doc.find("settings"); it != doc.end()) {
            ReadSettings(*it, out.settings);
        }
    } catch (const std::exception& e) {
        core::Log(core::LogLevel::Error, "Editor", "Failed to parse project file: {}", e.what());
        return false;
    }

    out.directory = ProjectDirectoryOf(path);
    return true;
}

}  // namespace kavo::scene
