#include "engine/scene/save_system.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>

#include <nlohmann/json.hpp>

#include "engine/core/byte_order.h"
#include "engine/core/log.h"
#include "engine/core/platform/platform_file.h"
#include "engine/core/ecs/world.h"

namespace kavo::scene {
namespace {

namespace fs = std::filesystem;
using core::Log;
using core::LogLevel;

constexpr std::size_t kNameOffset = 8;
constexpr std::size_t kTimestampOffset = 72;
constexpr std::size_t kPlayTimeOffset = 80;
constexpr std::size_t kWorldMagicOffset = 344;
constexpr std::size_t kWorldVersionOffset = 348;
constexpr std::size_t kEntityCountOffset = 352;
constexpr std::uint32_t kWorldVersion = 1;
// As large as a scene file may be: a JSON save is one.
constexpr std::uint64_t kMaxSaveFileBytes = std::uint64_t{1} << 30;

// Reads little-endian u32 fields of a file that may be shorter than its
// format: a field not wholly inside the file reads as 0.
class BoundedReader {
public:
    explicit BoundedReader(std::string_view bytes) : m_bytes(bytes) {}

    [[nodiscard]] std::uint32_t U32At(std::size_t offset) const {
        if (offset > m_bytes.size() || m_bytes.size() - offset < 4) {
            return 0;
        }
        return core::LoadLE32(reinterpret_cast<const std::uint8_t*>(m_bytes.data()) + offset);
    }

private:
    std::string_view m_bytes;
};

void CopyName(char (&dst)[64], std::string_view name) {
    std::memset(dst, 0, sizeof dst);
    std::memcpy(dst, name.data(), std::min(name.size(), sizeof dst - 1));
}

std::int64_t NowUnixSeconds() {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

// An entry that vanished or is a dangling link is simply not a save; any
// other status error fails the listing.
bool IsMissing(const std::error_code& ec) {
    return ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory;
}

}  // namespace

SaveSystem& SaveSystem::Get() {
    static SaveSystem instance;
    return instance;
}

void SaveSystem::SetSaveDirectory(std::string_view directory) {
    m_directory.assign(directory);
    if (!m_directory.empty()) {
        pal::CreateDirectories(m_directory);
    }
}

void SaveSystem::SetBackends(SaveBackend save, SaveBackend load, SaveValidator validateLoad) {
    m_save = std::move(save);
    m_load = std::move(load);
    m_validateLoad = std::move(validateLoad);
}

std::string SaveSystem::SlotPath(std::string_view slot) const {
    std::string path = m_directory;
    if (!path.empty() && path.back() != '/') {
        path += '/';
    }
    path.append(slot);
    path += ".sav";
    return path;
}

bool SaveSystem::IsValidSlotName(std::string_view slot) {
    return !slot.empty() && slot.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos &&
           slot.find("..") == std::string_view::npos;
}

std::vector<std::uint8_t> SaveSystem::EncodeSaveFile(std::string_view slot, std::int64_t timestamp,
                                                     std::uint32_t entityCount) {
    std::vector<std::uint8_t> bytes(kFileSize, 0);
    core::StoreLE32(bytes.data(), kMagic);
    core::StoreLE32(bytes.data() + 4, kVersion);
    std::memcpy(bytes.data() + kNameOffset, slot.data(), std::min<std::size_t>(slot.size(), 63));
    core::StoreLE64(bytes.data() + kTimestampOffset, static_cast<std::uint64_t>(timestamp));
    const double playTime = 0.0;
    std::memcpy(bytes.data() + kPlayTimeOffset, &playTime, sizeof playTime);
    // The description (bytes 88..343) stays zero.
    core::StoreLE32(bytes.data() + kWorldMagicOffset, kMagic);
    core::StoreLE32(bytes.data() + kWorldVersionOffset, kWorldVersion);
    core::StoreLE32(bytes.data() + kEntityCountOffset, entityCount);
    return bytes;
}

bool SaveSystem::IsSceneDocument(const std::string& /*path*/, std::string_view bytes) {
    const nlohmann::json doc = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false, false);
    if (!doc.is_object()) {
        return false;  // also a syntax error, which parses to "discarded"
    }
    const auto entities = doc.find("entities");
    return entities != doc.end() && entities->is_array();
}

bool SaveSystem::Save(core::World& world, std::string_view slot) {
    if (m_directory.empty()) {
        Log(LogLevel::Error, "Gameplay", "Save directory not set");
        return false;
    }
    if (!IsValidSlotName(slot)) {
        Log(LogLevel::Error, "Gameplay", "Invalid save slot name '{}'", slot);
        return false;
    }
    const std::string path = SlotPath(slot);
    if (m_save) {
        return SaveWithBackend(world, slot, path);
    }

    const std::vector<std::uint8_t> bytes = EncodeSaveFile(slot, NowUnixSeconds(), world.GetAliveCount());
    if (!pal::WriteFile(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()))) {
        Log(LogLevel::Error, "Gameplay", "Failed to write save file '{}'", path);
        return false;
    }
    Log(LogLevel::Info, "Gameplay", "Game saved to slot '{}'", slot);
    return true;
}

// The backend writes beside the slot file; only a complete save replaces the
// previous one, so a failing backend never leaves a truncated slot behind.
bool SaveSystem::SaveWithBackend(core::World& world, std::string_view slot, const std::string& path) {
    const std::string temp = path + ".tmp";
    if (!m_save(world, temp)) {
        std::remove(temp.c_str());
        Log(LogLevel::Error, "Gameplay", "Save backend failed for slot '{}'", slot);
        return false;
    }
    std::error_code ec;
    fs::rename(temp, path, ec);
    if (ec) {
        std::remove(temp.c_str());
        Log(LogLevel::Error, "Gameplay", "Failed to write save file '{}'", path);
        return false;
    }
    Log(LogLevel::Info, "Gameplay", "Game saved to slot '{}'", slot);
    return true;
}

bool SaveSystem::Load(core::World& world, std::string_view slot) {
    if (!IsValidSlotName(slot)) {
        Log(LogLevel::Error, "Gameplay", "Invalid save slot name '{}'", slot);
        return false;
    }
    const std::string path = SlotPath(slot);
    // The engine's own file: a link, a pipe or a device in a slot's place is
    // never read through, and nothing larger than a scene file may be.
    const pal::BoundedRead read = pal::ReadFileBounded(path, kMaxSaveFileBytes, /*noFollow=*/true);
    if (read.status == pal::ReadStatus::Missing) {
        Log(LogLevel::Error, "Gameplay", "Save file not found: '{}'", path);
        return false;
    }
    if (!read.Ok()) {
        Log(LogLevel::Error, "Gameplay", "Save file '{}' not read: {}", path, read.Reason(kMaxSaveFileBytes));
        return false;
    }
    const std::string& bytes = read.bytes;
    if (!m_load) {
        return LoadBuiltIn(world, slot, path, bytes);
    }

    // A backend replaces the world's contents, so nothing reaches it that is
    // already known to be unloadable.
    if (bytes.empty() || (m_validateLoad && !m_validateLoad(path, bytes))) {
        Log(LogLevel::Error, "Gameplay", "Invalid save file format in '{}'", path);
        return false;
    }
    if (!m_load(world, path)) {
        Log(LogLevel::Error, "Gameplay", "Load backend failed for slot '{}'", slot);
        return false;
    }
    Log(LogLevel::Info, "Gameplay", "Game loaded from slot '{}'", slot);
    return true;
}

// Every check runs before the first entity is created, so a rejected file
// leaves the world as it was.
bool SaveSystem::LoadBuiltIn(core::World& world, std::string_view slot, const std::string& path,
                             std::string_view bytes) {
    const BoundedReader reader(bytes);
    if (reader.U32At(0) != kMagic || reader.U32At(4) != kVersion) {
        Log(LogLevel::Error, "Gameplay", "Invalid save file format in '{}'", path);
        return false;
    }
    const std::uint32_t worldMagic = reader.U32At(kWorldMagicOffset);
    if (worldMagic != kMagic) {
        Log(LogLevel::Error, "Core", "Invalid scene file magic: {:#x}", worldMagic);
        Log(LogLevel::Error, "Gameplay", "Failed to deserialize world from save '{}'", slot);
        return false;
    }
    const std::uint32_t worldVersion = reader.U32At(kWorldVersionOffset);
    if (worldVersion > kWorldVersion) {
        Log(LogLevel::Warning, "Core", "Scene version {} is newer than supported ({})", worldVersion, kWorldVersion);
    }
    const std::uint32_t count = reader.U32At(kEntityCountOffset);
    if (count > kMaxLoadedEntities) {
        Log(LogLevel::Error, "Core", "Save world block holds {} entities, more than the {} a load accepts", count,
            kMaxLoadedEntities);
        Log(LogLevel::Error, "Gameplay", "Failed to deserialize world from save '{}'", slot);
        return false;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        (void)world.CreateEntity();
    }
    Log(LogLevel::Info, "Gameplay", "Game loaded from slot '{}'", slot);
    return true;
}

std::vector<SaveSlotInfo> SaveSystem::ListSaves() const {
    if (m_directory.empty()) {
        return {};
    }
    const auto fail = [this](const std::error_code& ec) {
        Log(LogLevel::Warning, "Gameplay", "Failed to list saves in '{}': {}", m_directory, ec.message());
        return std::vector<SaveSlotInfo>{};
    };

    std::error_code ec;
    const fs::path dir(m_directory);
    if (!fs::exists(dir, ec)) {
        return ec && !IsMissing(ec) ? fail(ec) : std::vector<SaveSlotInfo>{};
    }
    fs::directory_iterator it(dir, ec);
    if (ec) {
        return fail(ec);
    }

    std::vector<SaveSlotInfo> saves;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) {
            return fail(ec);
        }
        const fs::directory_entry& entry = *it;
        const fs::file_status status = entry.status(ec);  // follows links
        if (ec) {
            if (IsMissing(ec)) {
                ec.clear();
                continue;
            }
            return fail(ec);
        }
        const fs::path name = entry.path().filename();
        const fs::path extension = name.extension();
        if (!fs::is_regular_file(status) || (extension != ".sav" && extension != ".json")) {
            continue;
        }
        const fs::file_time_type written = entry.last_write_time(ec);
        if (ec) {
            return fail(ec);
        }
        SaveSlotInfo info;
        CopyName(info.name, name.stem().string());
        info.timestamp = std::chrono::duration_cast<std::chrono::seconds>(
                             std::chrono::file_clock::to_sys(written).time_since_epoch())
                             .count();
        saves.push_back(info);
    }
    if (ec) {
        return fail(ec);
    }
    return saves;
}

bool SaveSystem::DeleteSave(std::string_view slot) {
    if (!IsValidSlotName(slot)) {
        Log(LogLevel::Error, "Gameplay", "Invalid save slot name '{}'", slot);
        return false;
    }
    const std::string path = SlotPath(slot);
    if (!pal::IsRegularFile(path)) {
        Log(LogLevel::Warning, "Gameplay", "Save file not found for deletion: '{}'", path);
        return false;
    }
    std::error_code ec;
    if (!fs::remove(path, ec)) {
        if (!ec) {
            ec = std::make_error_code(std::errc::no_such_file_or_directory);
        }
        Log(LogLevel::Error, "Gameplay", "Failed to delete save '{}': {}", slot, ec.message());
        return false;
    }
    Log(LogLevel::Info, "Gameplay", "Save '{}' deleted", slot);
    return true;
}

}  // namespace kavo::scene
