#include "engine/scene/save_system.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>

#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include "engine/core/byte_order.h"
#include "engine/core/log.h"
#include "engine/core/platform/platform_file.h"
#include "engine/core/ecs/world.h"
#include "engine/core/stop_request.h"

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

std::int64_t NowUnixSeconds() {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

// An entry that vanished or is a dangling link is simply not a save; any
// other status error fails the listing.
bool IsMissing(const std::error_code& ec) {
    return ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory;
}

SaveOutcome Failed(SaveFailure failure, std::string detail = {}) {
    return SaveOutcome{failure, std::move(detail)};
}

// The name checks every operation shares; None when the name is usable.
SaveFailure CheckSlotName(std::string_view slot) {
    if (!SaveSystem::IsValidSlotName(slot)) {
        Log(LogLevel::Error, "Gameplay", "Invalid save slot name '{}'", slot);
        return SaveFailure::InvalidName;
    }
    if (slot.size() > SaveSystem::kMaxSlotNameBytes) {
        Log(LogLevel::Error, "Gameplay", "Save slot name of {} bytes refused: at most {} bytes", slot.size(),
            SaveSystem::kMaxSlotNameBytes);
        return SaveFailure::NameTooLong;
    }
    return SaveFailure::None;
}

// A temporary name in the save folder that is this writer's alone: the pid
// keeps processes apart, the counter saves within one. It has the form the
// engine's file writer sweeps when its writer is gone, and its length does
// not depend on the slot's.
std::string TemporarySavePath(const std::string& directory) {
    static std::atomic<unsigned> counter{0};
    std::string path = directory;
    if (!path.empty() && path.back() != '/') {
        path += '/';
    }
    return path + ".save.tmp" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
}

// The bounded read reports a file it could not open like a missing one; a
// slot file that is there (no access, a socket) is unreadable, not missing.
bool SlotFileExists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 || (errno != ENOENT && errno != ENOTDIR);
}

// Follows a scene document as the parser reads it, without building it:
// whether the top value is an object whose (last) "entities" member is an
// array, and how deep it nests. Returning false from an event ends the
// parse, which is how a too-deep document or a shutdown request stops it.
class SceneDocumentCheck final : public nlohmann::json_sax<nlohmann::json> {
public:
    [[nodiscard]] bool Passed() const { return m_topIsObject && m_entitiesIsArray; }

    bool null() override { return Value(false); }
    bool boolean(bool) override { return Value(false); }
    bool number_integer(number_integer_t) override { return Value(false); }
    bool number_unsigned(number_unsigned_t) override { return Value(false); }
    bool number_float(number_float_t, const string_t&) override { return Value(false); }
    bool string(string_t&) override { return Value(false); }
    bool binary(binary_t&) override { return Value(false); }
    bool start_object(std::size_t) override {
        if (m_depth == 0) {
            m_topIsObject = true;
        }
        return Value(false) && Open();
    }
    bool key(string_t& name) override {
        m_entitiesNext = m_depth == 1 && name == "entities";
        return Tick();
    }
    bool end_object() override { return Close(); }
    bool start_array(std::size_t) override { return Value(true) && Open(); }
    bool end_array() override { return Close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    // Every value: the one after the top level's "entities" key decides.
    bool Value(bool isArray) {
        if (m_entitiesNext && m_depth == 1) {
            m_entitiesIsArray = isArray;
            m_entitiesNext = false;
        }
        return Tick();
    }
    bool Open() { return ++m_depth <= SaveSystem::kMaxSceneDocumentDepth; }
    bool Close() {
        --m_depth;
        return Tick();
    }
    // The stop flag is an atomic load; looking every 4096 events costs nothing.
    bool Tick() { return (++m_events & 4095u) != 0 || !core::IsStopRequested(); }

    int m_depth = 0;
    std::uint64_t m_events = 0;
    bool m_topIsObject = false;
    bool m_entitiesNext = false;
    bool m_entitiesIsArray = false;
};

}  // namespace

std::string SaveOutcome::Describe() const {
    switch (failure) {
        case SaveFailure::None:
            return {};
        case SaveFailure::InvalidName:
            return "not a valid save name";
        case SaveFailure::NameTooLong:
            return "name too long";
        case SaveFailure::NoDirectory:
            return "no save folder";
        case SaveFailure::Missing:
            return "no such save";
        case SaveFailure::Unreadable:
            return "the save cannot be read";
        case SaveFailure::Damaged:
            return "the save is damaged";
        case SaveFailure::WriteFailed:
            return detail.empty() ? "the save could not be written" : "the save could not be written: " + detail;
        case SaveFailure::DeleteFailed:
            return detail.empty() ? "the save could not be deleted" : "the save could not be deleted: " + detail;
        case SaveFailure::Stopped:
            return "stopped by shutdown";
    }
    return {};
}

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
    SceneDocumentCheck check;
    try {
        // Strict, as the scene loader reads it: nothing but white space after
        // the value, no comments.
        return nlohmann::json::sax_parse(bytes.begin(), bytes.end(), &check, nlohmann::json::input_format_t::json,
                                         /*strict=*/true, /*ignore_comments=*/false) &&
               check.Passed();
    } catch (const std::exception&) {
        return false;  // allocation failures and the like: not loadable
    }
}

SaveOutcome SaveSystem::Save(core::World& world, std::string_view slot) {
    if (m_directory.empty()) {
        Log(LogLevel::Error, "Gameplay", "Save directory not set");
        return Failed(SaveFailure::NoDirectory);
    }
    if (const SaveFailure name = CheckSlotName(slot); name != SaveFailure::None) {
        return Failed(name);
    }
    const std::string path = SlotPath(slot);
    const std::string temp = TemporarySavePath(m_directory);
    // The system's error of the write that failed names the cause in the
    // reply (a full disk, a read-only folder), not only that it failed.
    if (m_save) {
        // Only a complete save replaces the previous one, so a failing
        // backend never leaves a truncated slot behind.
        errno = 0;
        if (!m_save(world, temp)) {
            const int error = errno;
            std::remove(temp.c_str());
            Log(LogLevel::Error, "Gameplay", "Save backend failed for slot '{}'", slot);
            return Failed(SaveFailure::WriteFailed, error != 0 ? pal::FileErrorCause(error) : std::string());
        }
    } else {
        const std::vector<std::uint8_t> bytes = EncodeSaveFile(slot, NowUnixSeconds(), world.GetAliveCount());
        errno = 0;
        if (!pal::WriteFile(temp, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()))) {
            const int error = errno;
            Log(LogLevel::Error, "Gameplay", "Failed to write save file '{}'", path);
            return Failed(SaveFailure::WriteFailed, error != 0 ? pal::FileErrorCause(error) : std::string());
        }
    }
    return Publish(slot, temp, path);
}

// The temporary file becomes the slot in one rename: a reader or another
// writer sees the old save or this one, never a mix, and never another
// writer's file under this writer's outcome.
SaveOutcome SaveSystem::Publish(std::string_view slot, const std::string& temp, const std::string& path) {
    std::error_code ec;
    fs::rename(temp, path, ec);
    if (ec) {
        std::remove(temp.c_str());
        Log(LogLevel::Error, "Gameplay", "Failed to write save file '{}': {}", path, ec.message());
        return Failed(SaveFailure::WriteFailed, pal::FileErrorCause(ec.value()));
    }
    Log(LogLevel::Info, "Gameplay", "Game saved to slot '{}'", slot);
    return {};
}

SaveOutcome SaveSystem::Load(core::World& world, std::string_view slot) {
    if (const SaveFailure name = CheckSlotName(slot); name != SaveFailure::None) {
        return Failed(name);
    }
    const std::string path = SlotPath(slot);
    // The engine's own file: a link, a pipe or a device in a slot's place is
    // never read through, and nothing larger than a scene file may be.
    const pal::BoundedRead read = pal::ReadFileBounded(path, kMaxSaveFileBytes, /*noFollow=*/true);
    if (read.status == pal::ReadStatus::Missing && !SlotFileExists(path)) {
        Log(LogLevel::Error, "Gameplay", "Save file not found: '{}'", path);
        return Failed(SaveFailure::Missing);
    }
    if (read.status == pal::ReadStatus::Missing) {
        Log(LogLevel::Error, "Gameplay", "Save file '{}' not read: it cannot be opened", path);
        return Failed(SaveFailure::Unreadable);
    }
    if (!read.Ok()) {
        Log(LogLevel::Error, "Gameplay", "Save file '{}' not read: {}", path, read.Reason(kMaxSaveFileBytes));
        return Failed(core::IsStopRequested() && read.status == pal::ReadStatus::ReadFailed ? SaveFailure::Stopped
                                                                                              : SaveFailure::Unreadable);
    }
    const std::string& bytes = read.bytes;
    if (!m_load) {
        return LoadBuiltIn(world, slot, path, bytes);
    }

    // A backend replaces the world's contents, so nothing reaches it that is
    // already known to be unloadable.
    if (bytes.empty() || (m_validateLoad && !m_validateLoad(path, bytes))) {
        if (core::IsStopRequested()) {
            Log(LogLevel::Warning, "Gameplay", "Checking save file '{}' stopped by a shutdown request", path);
            return Failed(SaveFailure::Stopped);
        }
        Log(LogLevel::Error, "Gameplay", "Invalid save file format in '{}'", path);
        return Failed(SaveFailure::Damaged);
    }
    if (!m_load(world, path)) {
        Log(LogLevel::Error, "Gameplay", "Load backend failed for slot '{}'", slot);
        return Failed(core::IsStopRequested() ? SaveFailure::Stopped : SaveFailure::Damaged);
    }
    Log(LogLevel::Info, "Gameplay", "Game loaded from slot '{}'", slot);
    return {};
}

// Every check runs before the first entity is created, so a rejected file
// leaves the world as it was.
SaveOutcome SaveSystem::LoadBuiltIn(core::World& world, std::string_view slot, const std::string& path,
                                    std::string_view bytes) {
    const BoundedReader reader(bytes);
    if (reader.U32At(0) != kMagic || reader.U32At(4) != kVersion) {
        Log(LogLevel::Error, "Gameplay", "Invalid save file format in '{}'", path);
        return Failed(SaveFailure::Damaged);
    }
    const std::uint32_t worldMagic = reader.U32At(kWorldMagicOffset);
    if (worldMagic != kMagic) {
        Log(LogLevel::Error, "Core", "Invalid scene file magic: {:#x}", worldMagic);
        Log(LogLevel::Error, "Gameplay", "Failed to deserialize world from save '{}'", slot);
        return Failed(SaveFailure::Damaged);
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
        return Failed(SaveFailure::Damaged);
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        (void)world.CreateEntity();
    }
    Log(LogLevel::Info, "Gameplay", "Game loaded from slot '{}'", slot);
    return {};
}

std::vector<SaveListing> SaveSystem::ListSaves() const {
    if (m_directory.empty()) {
        return {};
    }
    const auto fail = [this](const std::error_code& ec) {
        Log(LogLevel::Warning, "Gameplay", "Failed to list saves in '{}': {}", m_directory, ec.message());
        return std::vector<SaveListing>{};
    };

    std::error_code ec;
    const fs::path dir(m_directory);
    if (!fs::exists(dir, ec)) {
        return ec && !IsMissing(ec) ? fail(ec) : std::vector<SaveListing>{};
    }
    fs::directory_iterator it(dir, ec);
    if (ec) {
        return fail(ec);
    }

    std::vector<SaveListing> saves;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) {
            return fail(ec);
        }
        const fs::directory_entry& entry = *it;
        // A link is not followed: `Load` never reads through one.
        const fs::file_status status = entry.symlink_status(ec);
        if (ec) {
            if (IsMissing(ec)) {
                ec.clear();
                continue;
            }
            return fail(ec);
        }
        // Only what `Load` can open: "<slot>.sav" with a valid slot name,
        // listed by its whole name.
        const fs::path name = entry.path().filename();
        std::string slot = name.stem().string();
        if (!fs::is_regular_file(status) || name.extension() != ".sav" || !IsValidSlotName(slot)) {
            continue;
        }
        const fs::file_time_type written = entry.last_write_time(ec);
        if (ec) {
            return fail(ec);
        }
        const std::int64_t timestamp = std::chrono::duration_cast<std::chrono::seconds>(
                                           std::chrono::file_clock::to_sys(written).time_since_epoch())
                                           .count();
        saves.push_back({std::move(slot), timestamp});
    }
    if (ec) {
        return fail(ec);
    }
    return saves;
}

SaveOutcome SaveSystem::DeleteSave(std::string_view slot) {
    if (const SaveFailure name = CheckSlotName(slot); name != SaveFailure::None) {
        return Failed(name);
    }
    const std::string path = SlotPath(slot);
    if (!pal::IsRegularFile(path)) {
        Log(LogLevel::Warning, "Gameplay", "Save file not found for deletion: '{}'", path);
        return Failed(SaveFailure::Missing);
    }
    std::error_code ec;
    if (!fs::remove(path, ec)) {
        if (!ec) {
            // Gone between the test and the removal.
            Log(LogLevel::Warning, "Gameplay", "Save file not found for deletion: '{}'", path);
            return Failed(SaveFailure::Missing);
        }
        Log(LogLevel::Error, "Gameplay", "Failed to delete save '{}': {}", slot, ec.message());
        return Failed(SaveFailure::DeleteFailed, ec.message());
    }
    Log(LogLevel::Info, "Gameplay", "Save '{}' deleted", slot);
    return {};
}

}  // namespace kavo::scene
