/*
 * Assembles delta pak bytes in memory in two layers. The upper one lays files out in a payload and
 * derives their index entries; the lower one serialises header, payload and index without checking
 * that the entries fit the payload.
 */
#include "tests/common/delta_pak_builder.h"

#include <cstring>

namespace kavo::test {
namespace {
// Least significant byte first on any host: 88 becomes 58 00 00 00 in hex.
void PutU32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<char>(v >> (8 * i)));
    }
}
void PutU64(std::string& out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) {
        out.push_back(static_cast<char>(v >> (8 * i)));
    }
}
}  // namespace

std::string BuildRawDeltaPak(const std::string& payload, const std::vector<RawDeltaEntry>& entries,
                             const std::string& parentId) {
    std::string index;
    for (const RawDeltaEntry& e : entries) {
        PutU32(index, static_cast<std::uint32_t>(e.name.size()));
        index += e.name;
        index.push_back(static_cast<char>(e.kind));
        PutU64(index, e.offset);
        PutU64(index, e.size);
    }
    std::string out = "KDPK";
    PutU32(out, 1);
    PutU32(out, static_cast<std::uint32_t>(entries.size()));
    // 88 is the header size: 4 bytes of magic, five 4-byte fields and the 64-byte id.
    PutU32(out, static_cast<std::uint32_t>(88 + payload.size()));
    PutU32(out, static_cast<std::uint32_t>(index.size()));
    PutU32(out, 0);
    // Cut or zero-padded to exactly 64 bytes, or the offsets would shift.
    std::string id = parentId.substr(0, 64);
    id.resize(64, '\0');
    out += id;
    out += payload;
    out += index;
    return out;
}

std::string BuildDeltaPak(const std::vector<DeltaFile>& files, const std::string& parentId) {
    std::string payload;
    std::vector<RawDeltaEntry> entries;
    for (const DeltaFile& f : files) {
        if (f.removed) {
            entries.push_back({f.name, 2, 0, 0});
        } else {
            // The offset is taken before the bytes are appended: after a first file of 5 bytes at
            // 88, the second starts at 93.
            entries.push_back({f.name, 1, 88 + payload.size(), f.bytes.size()});
            payload += f.bytes;
        }
    }
    return BuildRawDeltaPak(payload, entries, parentId);
}

}  // namespace kavo::test
