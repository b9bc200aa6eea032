/*
 * Stores each cloud save slot of the signed-in user as two files in a directory named after that
 * user: the raw bytes in ".bin" and a JSON record in ".meta.json". Each operation first asks
 * UserDirectory for the path, and an empty answer, meaning nobody is signed in, makes it fail or
 * return nothing. Upload writes both files, Download needs just the bytes, List and Info read just
 * the records, and Delete removes both.
 */
#include "engine/online/local_stub_cloud_save_service.h"

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <system_error>
#include <utility>

#include "engine/core/hashing/sha256.h"
#include "engine/core/log.h"
#include "engine/core/platform/platform_file.h"
#include "engine/online/identity_service.h"
#include "engine/online/private/cloud_slot_record.h"
#include "engine/online/private/json_fields.h"
#include "engine/online/sanitize_for_file_name.h"

namespace kavo::online {
namespace {

constexpr std::string_view kMetaSuffix = ".meta.json";

bool EndsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace

LocalStubCloudSaveService::LocalStubCloudSaveService(std::string dataDirectory, IdentityService* identity)
    : m_dataDirectory(std::move(dataDirectory)),
      m_identity(identity),
      m_store("LocalStubCloudSaveService", "cloudSaveSlot") {}

// Built anew for each operation rather than kept, so a change of user takes effect at the next
// call.
std::string LocalStubCloudSaveService::UserDirectory() const {
    if (m_identity == nullptr || !m_identity->IsSignedIn()) {
        return {};
    }
    return m_dataDirectory + "/cloud/" + SanitizeForFileName(m_identity->CurrentUser().uid);
}

bool LocalStubCloudSaveService::Upload(std::string_view slot, const std::vector<std::uint8_t>& bytes) {
    const std::string directory = UserDirectory();
    // The size is checked before anything touches the disk: exactly kMaxCloudSlotBytes is accepted
    // and one byte more is refused, the same bound Download reads with.
    if (directory.empty() || slot.empty() || bytes.size() > kMaxCloudSlotBytes) {
        return false;
    }
    std::error_code error;
    std::filesystem::create_directories(directory, error);
    if (error) {
        core::Log(core::LogLevel::Error, "Core", "LocalStubCloudSaveService::Upload: mkdir failed for '{}': {}",
                  directory, error.message());
        return false;
    }
    const std::string base = directory + "/" + SanitizeForFileName(slot);
    // Each file is replaced atomically, bytes first: a crash leaves the old
    // slot, or the new bytes beside the old metadata, never a torn file.
    const std::string binPath = base + ".bin";
    const std::string_view data(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const pal::WriteResult bin = pal::ReplaceFile(binPath, data);
    if (!bin.Ok()) {
        if (bin.status != pal::WriteStatus::WriteFailed) {
            core::Log(core::LogLevel::Error, "Core", "LocalStubCloudSaveService::Upload: open bin '{}' failed",
                      binPath);
        }
        return false;
    }
    const std::string hash = core::Sha256ToHex(core::Sha256(bytes.data(), bytes.size()));
    const std::string metaPath = base + std::string(kMetaSuffix);
    // The record keeps the slot name as given, since the file name holds only its sanitized form
    // and List reports names from here. Size and hash describe the bytes just written.
    const std::string text = m_store.Serialize({{"name", std::string(slot)},
                                                {"timestamp", UnixTimeSeconds()},
                                                {"sizeBytes", static_cast<std::uint64_t>(bytes.size())},
                                                {"contentHash", hash}});
    const pal::WriteResult meta = pal::ReplaceFile(metaPath, text);
    // The new bytes are already in place here, so a false answer does not mean the slot is
    // unchanged: Download returns the new bytes while Info still reads the earlier record, if
    // there was one.
    if (!meta.Ok()) {
        if (meta.status != pal::WriteStatus::WriteFailed) {
            core::Log(core::LogLevel::Error, "Core", "LocalStubCloudSaveService::Upload: open meta '{}' failed",
                      metaPath);
        }
        return false;
    }
    return true;
}

std::optional<std::vector<std::uint8_t>> LocalStubCloudSaveService::Download(std::string_view slot) {
    const std::string directory = UserDirectory();
    if (directory.empty() || slot.empty()) {
        return std::nullopt;
    }
    // A pipe or a link in place of the slot, or one over the bound, reads as no slot.
    pal::BoundedRead file =
        pal::ReadFileBounded(directory + "/" + SanitizeForFileName(slot) + ".bin", kMaxCloudSlotBytes, true);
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
    // The error_code forms report file system errors without throwing. A user who has uploaded
    // nothing has no directory yet, so opening it sets the error and the list is empty.
    for (std::filesystem::directory_iterator it(directory, error), end; !error && it != end; it.increment(error)) {
        std::error_code typeError;
        if (!it->is_regular_file(typeError) || typeError) {
            continue;
        }
        const std::string fileName = it->path().filename().string();
        // A name must be longer than the suffix: "a.meta.json" has 11 characters against 10 and
        // passes, while a bare ".meta.json" has no slot part and is skipped.
        if (fileName.size() <= kMetaSuffix.size() || !EndsWith(fileName, kMetaSuffix)) {
            continue;
        }
        CloudSaveSlotInfo info;
        const LocalJsonStore::LoadResult result = m_store.Load(
            it->path().string(), "List", [&info](const nlohmann::json& root) { info = ReadCloudSlotRecord(root); });
        // A record that does not load or has no name is left out and the walk goes on, so one bad
        // file does not hide the other slots.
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
    const pal::BoundedRead file = pal::ReadFileBounded(
        directory + "/" + SanitizeForFileName(slot) + std::string(kMetaSuffix), kMaxCloudSlotBytes);
    if (!file.Ok()) {
        return std::nullopt;
    }
    // Malformed or empty text makes the parse throw, and the catch below turns that into the same
    // answer as a missing file.
    try {
        // One value from the start; text after it is ignored.
        nlohmann::json root;
        std::istringstream stream(file.bytes);
        stream >> root;
        // Anything but an object maps to end(), so the next test rejects a wrong top-level value
        // and a missing type alike.
        const auto type = root.is_object() ? root.find("type") : root.end();
        if (type == root.end() || !type->is_string() || type->get_ref<const std::string&>() != "cloudSaveSlot") {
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
    const std::string base = directory + "/" + SanitizeForFileName(slot);
    std::error_code binError;
    std::error_code metaError;
    const bool removedBin = std::filesystem::remove(base + ".bin", binError);
    const bool removedMeta = std::filesystem::remove(base + std::string(kMetaSuffix), metaError);
    // One removed file is enough for true, so a slot with only one of its files left can still be
    // deleted. For remove, a missing file is no error, just false.
    return removedBin || removedMeta;
}

}  // namespace kavo::online
