/*
 * Loads the render-test configuration from a JSON file into a RenderTestConfig. The file is read
 * with a size cap and parsed, then top-level settings are read, and then each element of the
 * scenarios array. Small typed readers do the work: each leaves its target alone when the key is
 * missing, and reports a bad value through a shared error text holding the key path, to which the
 * loader adds the file path. The first error ends the load.
 */
#include "engine/tools/render_test/render_test_config.h"

#include <cmath>
#include <filesystem>
#include <system_error>

#include <nlohmann/json.hpp>

#include "engine/core/platform/platform_file.h"

namespace kavo::tools {
namespace {

using Json = nlohmann::json;

/// What went wrong, with the key path it concerns.
struct ReadError {
    // Begins with the key path, such as "scenarios[2].fovDeg", and leaves out the file, which
    // LoadRenderTestConfig puts in front.
    std::string text;
};

// The library's own word for the type; integers and fractions are both "number".
const char* TypeName(const Json& value) {
    return value.type_name();
}

// Every reader below returns false with the error set; a missing key is
// never an error (the default stays).
bool ReadString(const Json& object, const char* key, const std::string& where, std::string& out, ReadError& error) {
    // A key set to null counts as present, so it is reported as a wrong type and does not fall
    // back to the default.
    const auto it = object.find(key);
    if (it == object.end()) {
        return true;
    }
    if (!it->is_string()) {
        error.text = where + key + ": expected a string, got " + TypeName(*it);
        return false;
    }
    out = it->get<std::string>();
    return true;
}

/// A JSON number as a 32-bit float; what does not fit is an error, never a
/// narrowing out of range.
bool NumberToFloat(const Json& value, const std::string& what, float& out, ReadError& error) {
    if (!value.is_number()) {
        error.text = what + ": expected a number, got " + TypeName(value);
        return false;
    }
    const double number = value.get<double>();
    // The bound is the largest finite float. The test has to come before the cast, since
    // converting a double outside the float range is undefined; 1e39 is refused here.
    if (!std::isfinite(number) || std::abs(number) > 3.4028234663852886e38) {
        error.text = what + ": " + value.dump() + " does not fit a 32-bit float";
        return false;
    }
    out = static_cast<float>(number);
    return true;
}

bool ReadFloat(const Json& object, const char* key, const std::string& where, float& out, ReadError& error) {
    const auto it = object.find(key);
    // A missing key succeeds without touching out, and NumberToFloat writes out only when the
    // number fits.
    return it == object.end() || NumberToFloat(*it, where + key, out, error);
}

/// An unsigned 32-bit count; a fraction is cut toward zero. With minusOneIsMax
/// the value -1 reads as 4294967295 (no limit).
bool ReadUnsigned(const Json& object, const char* key, const std::string& where, std::uint32_t& out,
                  bool minusOneIsMax, ReadError& error) {
    const auto it = object.find(key);
    if (it == object.end()) {
        return true;
    }
    if (!it->is_number()) {
        error.text = where + key + ": expected a number, got " + TypeName(*it);
        return false;
    }
    // Checked as a double before any conversion, so no value is narrowed
    // out of range.
    const double value = std::trunc(it->get<double>());
    // Compared after the fraction is cut, so -1.5 also reads as no limit. Without the flag, -1
    // goes on to the range check and is refused.
    if (minusOneIsMax && value == -1.0) {
        out = 0xFFFFFFFFu;
        return true;
    }
    // Works on the cut value: -0.5 has become -0.0, which is not below zero and reads as 0, while
    // 4294967296 is refused.
    if (!std::isfinite(value) || value < 0.0 || value > 4294967295.0) {
        error.text = where + key + ": " + it->dump() + " is not a count from 0 to 4294967295";
        return false;
    }
    out = static_cast<std::uint32_t>(value);
    return true;
}

/// A share in percent, from 0 to 100.
bool ReadPercent(const Json& object, const char* key, const std::string& where, float& out, ReadError& error) {
    const auto it = object.find(key);
    if (it == object.end()) {
        return true;
    }
    // Held in a local so that a number outside 0 to 100 never reaches out.
    float value = 0.0f;
    if (!NumberToFloat(*it, where + key, value, error)) {
        return false;
    }
    // Tested after narrowing to float, so a value within rounding of the bound, such as
    // 100.000001, counts as 100.
    if (!(value >= 0.0f && value <= 100.0f)) {
        error.text = where + key + ": " + it->dump() + " is not a share from 0 to 100";
        return false;
    }
    out = value;
    return true;
}

/// A per-scenario limit: absent keys leave the configuration's in force.
template <typename T, typename Reader>
bool ReadOverride(const Json& object, const char* key, const std::string& where, std::optional<T>& out,
                  Reader read, ReadError& error) {
    if (!object.contains(key)) {
        return true;
    }
    // Read into a plain T first, so a failed read leaves the optional empty. A key given as 0
    // yields an optional holding 0, which is different from an absent key and does override.
    T value{};
    if (!read(object, key, where, value, error)) {
        return false;
    }
    out = value;
    return true;
}

// Resolves a folder setting against the configuration file's own folder by text alone, without
// touching the disk. With the file at tests/render/config.json, "../out" becomes "tests/out".
bool ReadFolder(const Json& object, const char* key, const std::filesystem::path& configDir, std::string& out,
                ReadError& error) {
    std::string value;
    // ReadString succeeds for a missing key too, so presence is noted separately. Without it, an
    // absent key would replace the default folder with one built from an empty string.
    const bool present = object.contains(key);
    if (!ReadString(object, key, "", value, error)) {
        return false;
    }
    if (!present) {
        return true;
    }
    if (!value.empty() && value.front() == '/') {
        out = value;  // absolute: stays as written
    } else if (configDir.empty()) {
        // A configuration named without a folder has an empty parent, so the value stays relative
        // to the working directory.
        out = value;
    } else {
        out = (configDir / value).lexically_normal().string();
    }
    return true;
}

bool ReadScenario(const Json& element, std::size_t index, RenderTestScenario& scenario, ReadError& error) {
    if (!element.is_object()) {
        // The element still counts as a scenario: the loader appends it with its default values.
        return true;  // every default
    }
    const std::string where = "scenarios[" + std::to_string(index) + "].";
    if (!ReadString(element, "name", where, scenario.name, error)) {
        return false;
    }
    // A cameraPos that is not an array or has fewer than three elements is passed over and the
    // default stays; elements after the third are ignored. A non-number among the first three is
    // an error.
    if (const auto it = element.find("cameraPos"); it != element.end() && it->is_array() && it->size() >= 3) {
        for (std::size_t i = 0; i < 3; ++i) {
            if (!NumberToFloat((*it)[i], where + "cameraPos[" + std::to_string(i) + "]",
                               scenario.cameraPos[static_cast<int>(i)], error)) {
                return false;
            }
        }
    }
    // The chain stops at the first failure, so the error text names the first bad key in this
    // order, not in the file's.
    if (!ReadFloat(element, "cameraYaw", where, scenario.cameraYaw, error) ||
        !ReadFloat(element, "cameraPitch", where, scenario.cameraPitch, error) ||
        !ReadFloat(element, "sunElevDeg", where, scenario.sunElevDeg, error) ||
        !ReadFloat(element, "sunAzimDeg", where, scenario.sunAzimDeg, error) ||
        !ReadFloat(element, "sunIntensity", where, scenario.sunIntensity, error) ||
        !ReadFloat(element, "fovDeg", where, scenario.fovDeg, error) ||
        !ReadUnsigned(element, "warmupFrames", where, scenario.warmupFrames, false, error) ||
        !ReadString(element, "screenshotName", where, scenario.screenshotName, error) ||
        !ReadString(element, "baselinePath", where, scenario.baselinePath, error)) {
        return false;
    }
    // Fits ReadUnsigned to the five arguments ReadOverride passes and fixes the flag to false, so
    // -1 is not accepted as "no limit" for a scenario. ReadPercent already has that shape.
    const auto readCount = [](const Json& o, const char* k, const std::string& w, std::uint32_t& v, ReadError& e) {
        return ReadUnsigned(o, k, w, v, false, e);
    };
    if (!ReadOverride(element, "maxDiffRegions", where, scenario.maxDiffRegions, readCount, error) ||
        !ReadOverride(element, "maxRegionDiffPercent", where, scenario.maxRegionDiffPercent, ReadPercent, error)) {
        return false;
    }
    // Unlike cameraPos, a commands value of the wrong type is an error. The commands are kept in
    // file order.
    if (const auto it = element.find("commands"); it != element.end()) {
        if (!it->is_array()) {
            error.text = where + "commands: expected an array, got " + TypeName(*it);
            return false;
        }
        for (std::size_t i = 0; i < it->size(); ++i) {
            if (!(*it)[i].is_string()) {
                error.text = where + "commands[" + std::to_string(i) + "]: expected a string, got " +
                             TypeName((*it)[i]);
                return false;
            }
            scenario.commands.push_back((*it)[i].get<std::string>());
        }
    }
    return true;
}

}  // namespace

// Refuses both separators on every platform, and "." and ".." only as whole names, so "a..b"
// passes. An empty name passes as well.
bool IsPlainFileName(const std::string& name) {
    return name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\\') == std::string::npos;
}

// Fills config over the values it already has and appends scenarios without clearing the list, so
// start from a fresh object for a clean load. On failure, config may already hold settings and
// scenarios read before the error.
bool LoadRenderTestConfig(const std::string& path, RenderTestConfig& config, std::string& error) {
    // A pipe or a device named as the configuration is refused, not waited on.
    constexpr std::uint64_t kMaxConfigBytes = std::uint64_t{16} << 20;
    const pal::BoundedRead read = pal::ReadFileBounded(path, kMaxConfigBytes);
    if (read.status == pal::ReadStatus::Missing || read.status == pal::ReadStatus::Directory) {
        error = "Could not open " + path;
        return false;
    }
    if (!read.Ok()) {
        error = "Could not read " + path + ": " + read.Reason(kMaxConfigBytes);
        return false;
    }
    const std::string& text = read.bytes;
    // The last argument turns exceptions off: malformed text gives a discarded value, tested next.
    const Json document = Json::parse(text, nullptr, false);
    if (document.is_discarded()) {
        // Parse again for the library's own description of the fault.
        try {
            [[maybe_unused]] const Json again = Json::parse(text);
        } catch (const Json::parse_error& e) {
            error = std::string("JSON parse error: ") + e.what();
            return false;
        }
        error = "JSON parse error";
        return false;
    }

    std::filesystem::path configDir;
    try {
        // Building a path from a string can throw, so the exception is turned into an ordinary
        // error result.
        configDir = std::filesystem::path(path).parent_path();
    } catch (const std::exception& e) {
        error = "render-test configuration path '" + path + "': " + e.what();
        return false;
    }
    ReadError readError;
    // A document that is not an object skips the settings and fails at the scenarios check below.
    // Only maxPixelDelta takes -1: the resulting 4294967295 lies above the largest possible delta
    // of 255, so no pixel differs.
    if (document.is_object()) {
        if (!ReadFolder(document, "outputDir", configDir, config.outputDir, readError) ||
            !ReadFolder(document, "baselineDir", configDir, config.baselineDir, readError) ||
            !ReadFolder(document, "diffDir", configDir, config.diffDir, readError) ||
            !ReadUnsigned(document, "warmupFrames", "", config.warmupFrames, false, readError) ||
            !ReadUnsigned(document, "maxPixelDelta", "", config.maxPixelDelta, true, readError) ||
            !ReadFloat(document, "maxPercentDiff", "", config.maxPercentDiff, readError) ||
            !ReadUnsigned(document, "maxDiffRegions", "", config.maxDiffRegions, false, readError) ||
            !ReadPercent(document, "maxRegionDiffPercent", "", config.maxRegionDiffPercent, readError)) {
            error = path + ": " + readError.text;
            return false;
        }
    }
    // An empty array is accepted and adds no scenarios.
    if (!document.is_object() || !document.contains("scenarios") || !document["scenarios"].is_array()) {
        error = "scenarios array missing";
        return false;
    }
    const Json& scenarios = document["scenarios"];
    for (std::size_t i = 0; i < scenarios.size(); ++i) {
        RenderTestScenario scenario;
        if (!ReadScenario(scenarios[i], i, scenario, readError)) {
            error = path + ": " + readError.text;
            return false;
        }
        // Runs after the whole scenario is read, since it needs the final name: "sky" without a
        // screenshotName gives "sky.png".
        if (scenario.screenshotName.empty()) {
            scenario.screenshotName = scenario.name + ".png";
        }
        config.scenarios.push_back(std::move(scenario));
    }
    return true;
}

}  // namespace kavo::tools
