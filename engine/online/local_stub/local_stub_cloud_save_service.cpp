#include "engine/online/local_stub/local_stub_cloud_save_service.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <system_error>
#include <utility>

#include "engine/core/files/store_file_lock.h"
#include "engine/core/hashing/sha256.h"
#include "engine/core/log.h"
#include "engine/core/platform/platform_file.h"
#include "engine/online/private/cloud_slot_record.h"
#include "engine/online/private/json_fields.h"
#include "engine/online/private/signed_in_user.h"
#include "engine/online/sanitize_for_file_name.h"
#include "engine/online/services/identity_service.h"

namespace kavo::online {
namespace {

using core::StoreFileLock;

constexpr std::string_view kMetaSuffix = ".meta.json";

bool EndsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// The lock of one user's slots; logged when not had.
StoreFileLock LockUserDirectory(const std::string& directory, std::string_view operation) {
    // Inside the user's folder: no slot's files end in ".lock", and no
    // other user's folder can take the name.
    const std::string lockPath = directory + "/.lock";
    StoreFileLock lock = LocalJsonStore::AcquireLock(lockPath);
    if (!lock.Held()) {
        core::Log(core::LogLevel::Error, "Core", "LocalStubCloudSaveService::{}: could not lock '{}': {}", operation,
                  lockPath, lock.Reason());
    }
    return lock;
}

// Whether the slot's metadata names a user other than `uid`: files left
// under one name by an older, lossy naming rule belong to whoever stored them.
bool MetaOwnedByAnother(const std::string& metaPath, const std::string& uid) {
    const pal::BoundedRead file = pal::ReadFileBounded(metaPath, kMaxCloudSlotBytes, true);
    if (!file.Ok()) {
        return false;
    }
    const nlohmann::json root = nlohmann::json::parse(file.bytes, nullptr, false);
    if (!root.is_object()) {
        return false;
    }
    const auto owner = root.find("uid");
    return owner != root.end() && owner->is_string() && *owner != uid;
}

}  // namespace

bool LocalStubCloudSaveService::OwnedByAnother(const std::string& metaPath) const {
    if (MetaOwnedByAnother(metaPath, SignedInUid(m_identity))) {
        core::Log(core::LogLevel::Warning, "Core",
                  "LocalStubCloudSaveService: '{}' holds the save of another user; not read", metaPath);
        return true;
    }
    return false;
}

LocalStubCloudSaveService::LocalStubCloudSaveService(std::string dataDirectory, IdentityService* identity)
    : m_dataDirectory(std::move(dataDirectory)),
      m_identity(identity),
      m_store("LocalStubCloudSaveService", "cloudSaveSlot") {}

std::string LocalStubCloudSaveService::UserDirectory() const {
    const std::optional<OnlineUser> user = SignedInUser(m_identity);
    if (!user) {
        return {};
    }
    return m_dataDirectory + "/cloud/" + SanitizeForFileName(user->uid);
}

bool LocalStubCloudSaveService::Upload(std::string_view slot, const std::vector<std::uint8_t>& bytes) {
    const std::string directory = UserDirectory();
    if (directory.empty() || slot.empty() || bytes.size() > kMaxCloudSlotBytes) {
        return false;
    }
    const std::string safeSlot = SanitizeForFileName(slot, std::string::npos);
    if (safeSlot.size() > kMaxSlotNameBytes) {
        core::Log(core::LogLevel::Error, "Core",
                  "LocalStubCloudSaveService::Upload: slot name of {} bytes is longer than the {} its files allow",
                  safeSlot.size(), kMaxSlotNameBytes);
        return false;
    }
    // One user's saves: folders 0700, files 0600.
    if (!pal::CreateOwnerOnlyDirectories(directory)) {
        core::Log(core::LogLevel::Error, "Core", "LocalStubCloudSaveService::Upload: mkdir failed for '{}': {}",
                  directory, std::strerror(errno));
        return false;
    }
    // Another process uploading to the same user must not pair its bytes
    // with this upload's metadata.
    const StoreFileLock lock = LockUserDirectory(directory, "Upload");
    if (!lock.Held()) {
        return false;
    }
    const std::string base = directory + "/" + safeSlot;
    const std::string binPath = base + ".bin";
    const std::string metaPath = base + std::string(kMetaSuffix);
    // Something other than a file where the metadata goes fails the upload
    // before the bytes are touched.
    struct stat existing {};
    if (::lstat(metaPath.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode)) {
        core::Log(core::LogLevel::Error, "Core", "LocalStubCloudSaveService::Upload: open meta '{}' failed", metaPath);
        return false;
    }
    // The old bytes stay reachable under a second name until the metadata is
    // written, so a failure there can put them back: a failed upload changes nothing.
    const std::string keptPath = binPath + ".old";
    ::unlink(keptPath.c_str());  // left by an upload that was killed
    const bool hadBytes = ::lstat(binPath.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);
    if (hadBytes && ::link(binPath.c_str(), keptPath.c_str()) != 0) {
        core::Log(core::LogLevel::Error, "Core", "LocalStubCloudSaveService::Upload: could not keep '{}' as '{}': {}",
                  binPath, keptPath, std::strerror(errno));
        return false;
    }
    const auto restore = [&] {
        if (hadBytes) {
            (void)::rename(keptPath.c_str(), binPath.c_str());
        } else {
            (void)::unlink(binPath.c_str());
        }
    };
    // Each file is replaced atomically, bytes first: a crash leaves the old
    // slot, or the new bytes beside the old metadata, never a torn file.
    const std::string_view data(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const pal::WriteResult bin = pal::ReplaceFile(binPath, data, {.ownerOnly = true});
    if (!bin.Ok()) {
        if (hadBytes) {
            (void)::unlink(keptPath.c_str());
        }
        if (bin.status != pal::WriteStatus::WriteFailed) {
            core::Log(core::LogLevel::Error, "Core", "LocalStubCloudSaveService::Upload: open bin '{}' failed",
                      binPath);
        }
        return false;
    }
    const std::string hash = core::Sha256ToHex(core::Sha256(bytes.data(), bytes.size()));
    const std::string text = m_store.Serialize({{"name", std::string(slot)},
                                                {"uid", SignedInUid(m_identity)},
                                                {"timestamp", UnixTimeSeconds()},
                                                {"sizeBytes", static_cast<std::uint64_t>(bytes.size())},
                                                {"contentHash", hash}});
    const pal::WriteResult meta = pal::ReplaceFile(metaPath, text, {.ownerOnly = true});
    if (!meta.Ok()) {
        restore();
        if (meta.status != pal::WriteStatus::WriteFailed) {
            core::Log(core::LogLevel::Error, "Core", "LocalStubCloudSaveService::Upload: open meta '{}' failed",
                      metaPath);
        }
        return false;
    }
    if (hadBytes) {
        (void)::unlink(keptPath.c_str());
    }
    return true;
}

std::optional<std::vector<std::uint8_t>> LocalStubCloudSaveService::Download(std::string_view slot) {
    const std::string directory = UserDirectory();
    if (directory.empty() || slot.empty()) {
        return std::nullopt;
    }
    // Bytes whose metadata names another user are not this user's.
    if (OwnedByAnother(directory + "/" + SanitizeForFileName(slot, std::string::npos) + std::string(kMetaSuffix))) {
        return std::nullopt;
    }
    // A pipe or a link in place of the slot, or one over the bound, reads as no slot.
    pal::BoundedRead file = pal::ReadFileBounded(
        directory + "/" + SanitizeForFileName(slot, std::string::npos) + ".bin", kMaxCloudSlotBytes, true);
    if (!file.Ok()) {
        return std::nullopt;
    }
    return std::vector<std::uint8_t>(file.bytes.begin(), file.bytes.end());
}

std::vector<CloudSaveSlotInfo> LocalStubCloudSaveService::List() {
    const std::string directory = UserDirectory();
    if (directory.empty()) {
        return {};
    }
    std::vector<CloudSaveSlotInfo> slots;
    // A walk that fails part-way ends with the slots found so far.
    std::error_code error;
    for (std::filesystem::directory_iterator it(directory, error), end; !error && it != end; it.increment(error)) {
        std::error_code typeError;
        if (!it->is_regular_file(typeError) || typeError) {
            continue;
        }
        const std::string fileName = it->path().filename().string();
        if (fileName.size() <= kMetaSuffix.size() || !EndsWith(fileName, kMetaSuffix)) {
            continue;
        }
        CloudSaveSlotInfo info;
        const LocalJsonStore::LoadResult result = m_store.Load(
            it->path().string(), "List", [&info](const nlohmann::json& root) { info = ReadCloudSlotRecord(root); },
            SignedInUid(m_identity));
        if (result == LocalJsonStore::LoadResult::Loaded && !info.name.empty()) {
            slots.push_back(std::move(info));
        }
    }
    std::stable_sort(slots.begin(), slots.end(),
                     [](const CloudSaveSlotInfo& a, const CloudSaveSlotInfo& b) { return a.name < b.name; });
    return slots;
}

std::optional<CloudSaveSlotInfo> LocalStubCloudSaveService::Info(std::string_view slot) {
    const std::string directory = UserDirectory();
    if (directory.empty() || slot.empty()) {
        return std::nullopt;
    }
    // A link planted in place of the metadata is not followed.
    const pal::BoundedRead file =
        pal::ReadFileBounded(directory + "/" + SanitizeForFileName(slot, std::string::npos) + std::string(kMetaSuffix),
                             kMaxCloudSlotBytes, true);
    if (!file.Ok()) {
        return std::nullopt;
    }
    try {
        // One value from the start; text after it is ignored.
        nlohmann::json root;
        std::istringstream stream(file.bytes);
        stream >> root;
        const auto type = root.is_object() ? root.find("type") : root.end();
        if (type == root.end() || !type->is_string() || type->get_ref<const std::string&>() != "cloudSaveSlot") {
            return std::nullopt;
        }
        if (const auto owner = root.find("uid");
            owner != root.end() && owner->is_string() && *owner != SignedInUid(m_identity)) {
            return std::nullopt;
        }
        return ReadCloudSlotRecord(root);  // an empty name is still a record here
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool LocalStubCloudSaveService::Delete(std::string_view slot) {
    const std::string directory = UserDirectory();
    if (directory.empty() || slot.empty()) {
        return false;
    }
    std::error_code folderError;
    if (!std::filesystem::is_directory(directory, folderError)) {
        return false;  // no slot was ever stored for this user
    }
    const StoreFileLock lock = LockUserDirectory(directory, "Delete");
    if (!lock.Held()) {
        return false;
    }
    const std::string base = directory + "/" + SanitizeForFileName(slot, std::string::npos);
    std::error_code binError;
    std::error_code metaError;
    const bool removedBin = std::filesystem::remove(base + ".bin", binError);
    const bool removedMeta = std::filesystem::remove(base + std::string(kMetaSuffix), metaError);
    return removedBin || removedMeta;
}

}  // namespace kavo::online
