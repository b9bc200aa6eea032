#include "projects/OrlithHold/Source/profile/profile.h"

#include <algorithm>
#include <limits>

#include <nlohmann/json.hpp>

#include "engine/core/log.h"
#include "engine/core/platform/platform_file.h"

namespace orlith {

namespace {

constexpr std::size_t kMaxNameBytes = 16;
constexpr std::size_t kMaxRecentServers = 4;
constexpr std::size_t kMaxServerLength = 64;
// A profile is a few hundred bytes; anything far larger is not one.
constexpr std::uint64_t kMaxProfileBytes = 64 * 1024;

// Numbers (and booleans as 0 or 1) convert, a float truncated toward zero
// for an integer field; anything else keeps the value. Values beyond the
// field's type are brought to its limits first (the range clamp follows).
template <typename T>
void ReadNumber(const nlohmann::json& object, const char* key, T& field) {
    const auto it = object.find(key);
    if (it == object.end() || !(it->is_number() || it->is_boolean())) {
        return;
    }
    const double value = it->is_boolean() ? (it->get<bool>() ? 1.0 : 0.0) : it->get<double>();
    const double lowest = static_cast<double>(std::numeric_limits<T>::lowest());
    const double highest = static_cast<double>(std::numeric_limits<T>::max());
    field = static_cast<T>(std::clamp(value, lowest, highest));
}

void ReadBool(const nlohmann::json& object, const char* key, bool& field) {
    const auto it = object.find(key);
    if (it != object.end() && it->is_boolean()) {
        field = it->get<bool>();
    }
}

}  // namespace

bool IsPlayerNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' || c == '-' ||
           c == '.' || c == '_';
}

std::string SanitizePlayerName(std::string_view name) {
    std::string kept;
    for (const char c : name) {
        if (kept.size() == kMaxNameBytes) {
            break;
        }
        if (IsPlayerNameChar(c)) {
            kept.push_back(c);
        }
    }
    const std::size_t first = kept.find_first_not_of(' ');
    if (first == std::string::npos) {
        return {};
    }
    return kept.substr(first, kept.find_last_not_of(' ') - first + 1);
}

std::string ProfilePath(const std::string& savedDir) {
    return savedDir.empty() ? std::string() : savedDir + "/OrlithHold/profile.json";
}

bool Profile::Load(const std::string& path) {
    using kavo::core::Log;
    using kavo::core::LogLevel;
    // The game's own file: a pipe, a device or a link in its place is never
    // opened through (a pipe would stall start-up), nor is an oversized file.
    const kavo::pal::BoundedRead read = kavo::pal::ReadFileBounded(path, kMaxProfileBytes, /*noFollow=*/true);
    if (!read.Ok()) {
        if (read.status != kavo::pal::ReadStatus::Missing) {
            Log(LogLevel::Warning, "App", "Orlith Hold: profile {} not read: {}; using the default settings", path,
                read.Reason(kMaxProfileBytes));
        }
        return false;
    }
    const nlohmann::json root = nlohmann::json::parse(read.bytes, nullptr, false, false);
    if (root.is_discarded() || !root.is_object()) {
        Log(LogLevel::Warning, "App", "Orlith Hold: profile {} not read: not a JSON object; using the default settings",
            path);
        return false;
    }

    if (const auto it = root.find("name"); it != root.end() && it->is_string()) {
        name = it->get<std::string>();
    }
    ReadNumber(root, "difficulty", difficulty);
    ReadNumber(root, "matchMinutes", matchMinutes);
    ReadNumber(root, "masterVolume", masterVolume);
    ReadNumber(root, "musicVolume", musicVolume);
    ReadNumber(root, "effectsVolume", effectsVolume);
    ReadNumber(root, "mouseSensitivity", mouseSensitivity);
    ReadBool(root, "invertY", invertY);
    ReadNumber(root, "fieldOfView", fieldOfView);
    ReadBool(root, "fullscreen", fullscreen);

    name = SanitizePlayerName(name);
    if (name.empty()) {
        name = "Player";
    }
    difficulty = std::clamp(difficulty, 0, 2);
    matchMinutes = std::clamp(matchMinutes, 2, 15);
    masterVolume = std::clamp(masterVolume, 0.0f, 1.0f);
    musicVolume = std::clamp(musicVolume, 0.0f, 1.0f);
    effectsVolume = std::clamp(effectsVolume, 0.0f, 1.0f);
    mouseSensitivity = std::clamp(mouseSensitivity, 0.25f, 3.0f);
    fieldOfView = std::clamp(fieldOfView, 55.0f, 100.0f);

    recentServers.clear();
    const auto servers = root.find("recentServers");
    if (servers != root.end() && servers->is_array() &&
        std::all_of(servers->begin(), servers->end(), [](const nlohmann::json& v) { return v.is_string(); })) {
        for (const nlohmann::json& entry : *servers) {
            const std::string& server = entry.get_ref<const std::string&>();
            if (recentServers.size() == kMaxRecentServers) {
                break;
            }
            if (!server.empty() && server.size() <= kMaxServerLength) {
                recentServers.push_back(server);
            }
        }
    }
    return true;
}

std::string Profile::Serialize() const {
    nlohmann::json servers = nlohmann::json::array();
    for (const std::string& server : recentServers) {
        servers.push_back(server);
    }
    // Keys in the order of the fields; nlohmann sorts object keys, so the
    // ordered variant keeps the file readable in the profile's own order.
    nlohmann::ordered_json root;
    root["name"] = name;
    root["difficulty"] = difficulty;
    root["matchMinutes"] = matchMinutes;
    root["masterVolume"] = static_cast<double>(masterVolume);
    root["musicVolume"] = static_cast<double>(musicVolume);
    root["effectsVolume"] = static_cast<double>(effectsVolume);
    root["mouseSensitivity"] = static_cast<double>(mouseSensitivity);
    root["invertY"] = invertY;
    root["fieldOfView"] = static_cast<double>(fieldOfView);
    root["fullscreen"] = fullscreen;
    root["recentServers"] = std::move(servers);
    // A name is sanitised ASCII, but a stray byte must not throw out of the writer.
    return root.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

bool Profile::Save(const std::string& path) const {
    if (path.empty()) {
        return false;
    }
    return kavo::pal::ReplaceFile(path, Serialize(), {.createParents = true}).Ok();
}

void Profile::RememberServer(const std::string& server) {
    recentServers.erase(std::remove(recentServers.begin(), recentServers.end(), server), recentServers.end());
    recentServers.insert(recentServers.begin(), server);
    if (recentServers.size() > kMaxRecentServers) {
        recentServers.resize(kMaxRecentServers);
    }
}

}  // namespace orlith
