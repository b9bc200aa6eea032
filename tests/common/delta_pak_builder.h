#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kavo::test {

/// An index entry of a hand-built delta pak; offset is absolute in the file.
struct RawDeltaEntry {
    std::string name;
    std::uint8_t kind = 0;  // 2 = removed
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
};

/// KDPK bytes: 88-byte header, the payload, then the index of the given
/// entries exactly as given (index offset 88 + payload size).
std::string BuildRawDeltaPak(const std::string& payload, const std::vector<RawDeltaEntry>& entries,
                             const std::string& parentId = "");

/// A file of a delta pak: bytes in the payload, or removed.
struct DeltaFile {
    std::string name;
    std::string bytes;
    bool removed = false;
};

/// KDPK bytes holding the files' bytes back to back in the payload.
std::string BuildDeltaPak(const std::vector<DeltaFile>& files, const std::string& parentId = "");

}  // namespace kavo::test
