#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orlith {

/// One player's settings and recent servers, kept in
/// `<Saved>/OrlithHold/profile.json`. Every field holds its start value
/// until a file says otherwise; values read are kept inside their ranges.
struct Profile {
    std::string name = "Player";   // 1..16 characters of the player-name rule
    std::int32_t difficulty = 1;   // 0 easy, 1 normal, 2 hard
    std::int32_t matchMinutes = 6;  // 2..15
    float masterVolume = 0.8f;     // 0..1
    float musicVolume = 0.6f;
    float effectsVolume = 1.0f;
    float mouseSensitivity = 1.0f;  // 0.25..3
    bool invertY = false;
    float fieldOfView = 70.0f;  // degrees, 55..100
    bool fullscreen = true;
    std::vector<std::string> recentServers;  // newest first, at most 4, each 1..64 characters

    /// Reads the file over the current values. False, with nothing changed,
    /// when it is missing, is not a regular file (a link, a pipe, a device:
    /// never opened through), is larger than 64 KiB, is not JSON or is not an
    /// object; every case but a missing file logs a warning. A key that is
    /// absent or of the wrong type keeps its field.
    [[nodiscard]] bool Load(const std::string& path);

    /// The file's text: exactly the profile's keys, indented by 2, floats
    /// written as the doubles they widen to.
    [[nodiscard]] std::string Serialize() const;

    /// Writes the file, creating its folder; a temporary file is renamed into
    /// place so a failed or interrupted write leaves the previous profile.
    /// False when the file could not be written.
    [[nodiscard]] bool Save(const std::string& path) const;

    /// Puts a joined server first in the recent list: an equal entry is
    /// removed, and the list keeps its 4 newest.
    void RememberServer(const std::string& server);
};

/// A character a player name may hold: ASCII letters and digits, space, '-', '.', '_'.
[[nodiscard]] bool IsPlayerNameChar(char c);

/// Letters, digits, space, '-', '.' and '_' only, at most 16 of them, then
/// without leading and trailing spaces (may be empty).
[[nodiscard]] std::string SanitizePlayerName(std::string_view name);

/// Where the profile lives under a Saved directory; empty without one.
[[nodiscard]] std::string ProfilePath(const std::string& savedDir);

}  // namespace orlith
