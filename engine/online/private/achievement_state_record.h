#pragma once

#include <nlohmann/json.hpp>

#include "engine/online/services/achievement_state.h"

namespace kavo::online {

/// An achievement's state read from a JSON object ("id", "progress",
/// "unlocked", "unlockedAt", each defaulting when missing): an element of a
/// user's file or of a backend's answer. Throws std::runtime_error on a
/// member of another JSON type, a number out of range or a non-object.
[[nodiscard]] AchievementState ReadAchievementStateRecord(const nlohmann::json& object);

}  // namespace kavo::online
