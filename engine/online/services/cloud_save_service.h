#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/online/services/cloud_save_slot_info.h"

namespace kavo::online {

/// The most bytes one slot holds: larger uploads are refused before anything
/// is written or sent, and a larger download fails.
inline constexpr std::size_t kMaxCloudSlotBytes = 64u * 1024 * 1024;

/// Named save slots of the signed-in user: opaque bytes plus metadata with
/// the SHA-256 of the bytes, computed at every upload and never checked on
/// download (callers compare it if they care). Every operation is refused
/// while no user is signed in; failures come back as results.
class CloudSaveService {
public:
    virtual ~CloudSaveService() = default;

    /// Stores the bytes under the slot, replacing earlier content.
    [[nodiscard]] virtual bool Upload(std::string_view slot, const std::vector<std::uint8_t>& bytes) = 0;
    /// The stored bytes (an empty slot gives a present, empty vector), or nothing.
    [[nodiscard]] virtual std::optional<std::vector<std::uint8_t>> Download(std::string_view slot) = 0;
    /// The metadata of the signed-in user's slots.
    [[nodiscard]] virtual std::vector<CloudSaveSlotInfo> List() = 0;
    [[nodiscard]] virtual std::optional<CloudSaveSlotInfo> Info(std::string_view slot) = 0;
    [[nodiscard]] virtual bool Delete(std::string_view slot) = 0;
};

}  // namespace kavo::online
