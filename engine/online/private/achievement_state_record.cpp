#include "engine/online/private/achievement_state_record.h"

#include <limits>

#include "engine/online/private/json_fields.h"

namespace kavo::online {

AchievementState ReadAchievementStateRecord(const nlohmann::json& object) {
    AchievementState state;
    state.id = ReadStringField(object, "id");
    state.progress =
        static_cast<std::uint32_t>(ReadUnsignedField(object, "progress", std::numeric_limits<std::uint32_t>::max()));
    state.unlocked = ReadBoolField(object, "unlocked", false);
    state.unlockedAt = ReadUnsignedField(object, "unlockedAt", std::numeric_limits<std::uint64_t>::max());
    return state;
}

}  // namespace kavo::online
