#pragma once

#include <cstdint>
#include <string>

namespace kavo::online {

/// The metadata of one cloud save slot.
struct CloudSaveSlotInfo {
    std::string name;             // as passed to Upload, not its file-safe form
    std::uint64_t timestamp = 0;  // seconds since 1970-01-01 UTC of the upload
    std::uint64_t sizeBytes = 0;
    std::string contentHash;  // SHA-256 of the bytes, 64 lower-case hex digits

    bool operator==(const CloudSaveSlotInfo&) const = default;
};

}  // namespace kavo::online
