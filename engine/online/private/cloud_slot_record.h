#pragma once

#include <nlohmann/json.hpp>

#include "engine/online/services/cloud_save_slot_info.h"

namespace kavo::online {

/// A slot's metadata read from a JSON object ("name", "timestamp",
/// "sizeBytes", "contentHash", each defaulting when missing); throws
/// std::runtime_error on a member of another JSON type or a non-object.
[[nodiscard]] CloudSaveSlotInfo ReadCloudSlotRecord(const nlohmann::json& object);

}  // namespace kavo::online
