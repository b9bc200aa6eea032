/*
 * Turns the bytes of a KDPK file into a DeltaPak; the file holds an 88-byte header, then the
 * payload, then the index. Parse checks the header first, then the index position, then entry
 * after entry, because each step relies on bounds proved by the one before. The span overload
 * copies the payload out, while the vector overload reuses the file's own memory. Offsets count
 * from the file start in the index and from the payload start in the result.
 */
#include "engine/core/files/delta_pak.h"

#include <cstring>

#include "engine/core/byte_order.h"
#include "engine/core/files/content_path.h"
#include "engine/core/log.h"

namespace kavo::core {
namespace {
// Smallest index entry: name length, empty name, kind, offset and size.
constexpr std::uint64_t kMinDeltaEntrySize = 4 + 1 + 8 + 8;
}  // namespace

const char* DeltaPakStatusName(DeltaPakStatus status) {
    switch (status) {
        case DeltaPakStatus::Ok:
            return "Ok";
        case DeltaPakStatus::BadMagic:
            return "BadMagic";
        case DeltaPakStatus::BadVersion:
            return "BadVersion";
        case DeltaPakStatus::Truncated:
            return "Truncated";
        case DeltaPakStatus::BadParentId:
            return "BadParentId";
    }
    return "?";
}

bool ReadU64LE(std::span<const std::uint8_t> bytes, std::size_t& cursor, std::uint64_t& outValue) {
    // The cursor is compared first because the unsigned subtraction would wrap if it were past the
    // end.
    if (cursor > bytes.size() || bytes.size() - cursor < 8) {
        return false;
    }
    outValue = LoadLE64(bytes.data() + cursor);
    cursor += 8;
    return true;
}

namespace {

// The header and index; the payload is copied out only when asked, so a
// caller that owns the file's buffer can turn that buffer into the payload.
DeltaPakParseResult Parse(std::span<const std::uint8_t> bytes, bool copyPayload) {
    DeltaPakParseResult result;
    // Every failure goes through here, so entries read before the error are discarded and the
    // caller gets an empty delta with the status.
    const auto fail = [&result](DeltaPakStatus status) {
        result.status = status;
        result.delta = DeltaPak{};
        return std::move(result);
    };
    const std::uint64_t length = bytes.size();
    // The length is tested in stages so that the status names the first thing wrong: a 6-byte file
    // gives Truncated if it starts with KDPK and BadMagic if it does not.
    if (length < 4) {
        return fail(DeltaPakStatus::Truncated);
    }
    if (std::memcmp(bytes.data(), "KDPK", 4) != 0) {
        return fail(DeltaPakStatus::BadMagic);
    }
    if (length < 8) {
        return fail(DeltaPakStatus::Truncated);
    }
    if (LoadLE32(bytes.data() + 4) != 1) {
        return fail(DeltaPakStatus::BadVersion);
    }
    if (length < kDeltaPakHeaderSize) {
        return fail(DeltaPakStatus::Truncated);
    }
    const std::uint32_t entryCount = LoadLE32(bytes.data() + 8);
    const std::uint64_t indexOffset = LoadLE32(bytes.data() + 12);
    const std::uint64_t indexSize = LoadLE32(bytes.data() + 16);

    // The id field is 64 bytes from offset 24, which ends exactly at the 88-byte header size. Only
    // trailing NULs are trimmed, and a field of nothing but NULs gives an empty id.
    const char* idText = reinterpret_cast<const char*>(bytes.data() + 24);
    std::size_t idLength = 64;
    while (idLength > 0 && idText[idLength - 1] == '\0') {
        --idLength;
    }
    result.delta.parentId.assign(idText, idLength);

    // 64-bit sums: two u32 fields cannot overflow.
    if (indexOffset < kDeltaPakHeaderSize || indexOffset + indexSize > length) {
        return fail(DeltaPakStatus::Truncated);
    }
    // Each entry needs at least 21 bytes; a count that cannot fit in the rest
    // of the file is refused before anything is reserved.
    if (entryCount > (length - indexOffset) / kMinDeltaEntrySize) {
        // With the index at 100 in a 163-byte file, 63 bytes remain, so a count of 3 passes and 4
        // ends here.
        return fail(DeltaPakStatus::Truncated);
    }
    if (copyPayload) {
        result.delta.payload.assign(bytes.begin() + kDeltaPakHeaderSize,
                                    bytes.begin() + static_cast<std::ptrdiff_t>(indexOffset));
    }

    std::size_t refused = 0;
    // The cursor never passes the file's length: it starts at or below it, and each advance
    // follows a check of the bytes left. That keeps every "length - cursor" below from wrapping.
    std::size_t cursor = static_cast<std::size_t>(indexOffset);
    result.delta.entries.reserve(entryCount);
    for (std::uint32_t i = 0; i < entryCount; ++i) {
        if (length - cursor < 4) {
            return fail(DeltaPakStatus::Truncated);
        }
        const std::uint32_t nameLength = LoadLE32(bytes.data() + cursor);
        cursor += 4;
        if (nameLength > length - cursor) {
            return fail(DeltaPakStatus::Truncated);
        }
        DeltaEntry entry;
        entry.name.assign(reinterpret_cast<const char*>(bytes.data() + cursor), nameLength);
        cursor += nameLength;
        if (length - cursor < 1) {
            return fail(DeltaPakStatus::Truncated);
        }
        entry.kind = bytes[cursor];
        cursor += 1;
        std::uint64_t offset = 0;
        std::uint64_t size = 0;
        if (!ReadU64LE(bytes, cursor, offset) || !ReadU64LE(bytes, cursor, size)) {
            return fail(DeltaPakStatus::Truncated);
        }
        // A removed entry keeps offset and size 0, whatever the index stores for them.
        if (entry.kind != kDeltaEntryRemoved) {
            // The bytes must lie between the header and the index. With the index at 200, offset
            // 188 allows a size of 12 but not 13. Subtracting instead of adding keeps a huge size
            // from overflowing the test.
            if (offset < kDeltaPakHeaderSize || offset > indexOffset || size > indexOffset - offset) {
                return fail(DeltaPakStatus::Truncated);
            }
            // File offset 188 becomes 100 in the payload, which starts after the header.
            entry.offset = offset - kDeltaPakHeaderSize;
            entry.size = size;
        }
        // The name is judged only after the whole entry is read, so the cursor already stands at
        // the next entry when this one is skipped. A bad range therefore fails the pak even if the
        // name would be refused.
        if (!IsSafeContentPath(entry.name)) {
            ++refused;
            continue;
        }
        result.delta.entries.push_back(std::move(entry));
    }
    if (refused > 0) {
        Log(LogLevel::Warning, "Asset", "Delta pak left out {} entries with absolute or escaping names", refused);
    }
    result.status = DeltaPakStatus::Ok;
    return result;
}

}  // namespace

DeltaPakParseResult ParseDeltaPak(std::string_view bytes) {
    return ParseDeltaPak(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

DeltaPakParseResult ParseDeltaPak(std::span<const std::uint8_t> bytes) { return Parse(bytes, true); }

DeltaPakParseResult ParseDeltaPak(std::vector<std::uint8_t>&& file) {
    // Parse only views the buffer and copies names and the parent id into strings, so nothing in
    // the result points into the bytes moved below.
    DeltaPakParseResult result = Parse(file, false);
    if (result.status != DeltaPakStatus::Ok) {
        return result;
    }
    // The header moves out of the way and the index is cut off; the buffer
    // keeps its allocation, so no second copy of the payload ever exists.
    const std::uint64_t indexOffset = LoadLE32(file.data() + 12);
    // The index offset has to be read before this, since erasing shifts the header away. Parse has
    // proved it to be at least 88 and within the file, so the subtraction below cannot wrap and
    // the resize never grows the buffer.
    file.erase(file.begin(), file.begin() + kDeltaPakHeaderSize);
    file.resize(static_cast<std::size_t>(indexOffset - kDeltaPakHeaderSize));
    result.delta.payload = std::move(file);
    return result;
}

}  // namespace kavo::core
