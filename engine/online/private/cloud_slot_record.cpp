#include "engine/online/private/cloud_slot_record.h"

#include <limits>

#include "engine/online/private/json_fields.h"

namespace kavo::online {

CloudSaveSlotInfo ReadCloudSlotRecord(const nlohmann::json& object) {
    constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
    return CloudSaveSlotInfo{ReadStringField(object, "name"), ReadUnsignedField(object, "timestamp", kMax),
                             ReadUnsignedField(object, "sizeBytes", kMax), ReadStringField(object, "contentHash")};
}

}  // namespace kavo::online
