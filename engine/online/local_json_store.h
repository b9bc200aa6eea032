#pragma once

#include <functional>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace kavo::online {

/// The file rules every local online service shares: one JSON object per
/// file holding "type", "version" 1 and the service's keys, written whole
/// with sorted keys and two-space indentation, and read back leniently.
/// One store per service; it carries the service's class name (the prefix of
/// its log lines, category "Core") and its type string.
class LocalJsonStore {
public:
    LocalJsonStore(std::string className, std::string type);

    /// How a load ended.
    enum class LoadResult {
        Missing,      // no readable file: nothing changed, nothing logged
        Ignored,      // not an object of this type: nothing read, nothing logged
        Loaded,       // `read` ran to its end
        ParseFailed,  // one warning logged; what `read` took before the fault stays
    };

    /// Reads the file at `path` and, when its root is an object of this
    /// store's type, hands the root to `read`, which may throw on a key of
    /// the wrong JSON type. `operation` names the caller in the warning
    /// ("LoadFromDisk" or "EnsureLoaded"). A file that failed is moved aside
    /// to `path` + ".corrupt" before the next save to it, so that save never
    /// destroys the only copy of data it could not read.
    LoadResult Load(const std::string& path, std::string_view operation,
                    const std::function<void(const nlohmann::json&)>& read);

    /// Writes `keys` plus "type" and "version" as the whole file, through a
    /// temporary file renamed into place. `shared` picks the mkdir message of
    /// files holding every user's data. False (logged) on failure.
    [[nodiscard]] bool Save(const std::string& path, nlohmann::json keys, bool shared);

    /// The text a save writes for `keys`; exposed for callers that write by
    /// other means.
    [[nodiscard]] std::string Serialize(nlohmann::json keys) const;

private:
    void MoveAsideIfUnreadable(const std::string& path);

    std::string m_className;
    std::string m_type;
    std::set<std::string> m_unreadable;  // paths whose last load failed
};

}  // namespace kavo::online
