#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "engine/online/services/cloud_save_service.h"
#include "engine/online/local_stub/local_json_store.h"

namespace kavo::online {

class IdentityService;

/// The cloud save service of the local provider: each slot is
/// "<dir>/cloud/<uid>/<slot>.bin" with "<slot>.meta.json" beside it (uid and
/// slot through SanitizeForFileName, one to one; folders 0700, files 0600).
/// The metadata names the uid that stored it, and a slot whose metadata
/// names another user reads as no slot. No
/// cache: every call reads or writes the disk, for the user signed in now.
/// Uploads and deletes of one user take the lock "<user folder>/.lock", so
/// two processes never pair one's bytes with the other's metadata.
/// Main thread only.
class LocalStubCloudSaveService final : public CloudSaveService {
public:
    /// The longest slot name (after sanitising) an upload takes: its longest
    /// file, the metadata's temporary "<slot>.meta.json.tmp<pid>_<n>", must
    /// stay within the 255 bytes of a file name.
    static constexpr std::size_t kMaxSlotNameBytes = 255 - 10 - 22;

    /// `identity` (not owned) names the signed-in user; nothing is read here.
    LocalStubCloudSaveService(std::string dataDirectory, IdentityService* identity);

    /// Replaces the ".bin" and then the ".meta.json", each atomically; when
    /// the metadata cannot be written the old bytes are put back, so a failed
    /// upload changes nothing. A name longer than `kMaxSlotNameBytes` is
    /// refused (logged).
    [[nodiscard]] bool Upload(std::string_view slot, const std::vector<std::uint8_t>& bytes) override;
    /// Reads the ".bin" only.
    [[nodiscard]] std::optional<std::vector<std::uint8_t>> Download(std::string_view slot) override;
    /// Every readable metadata file with a name, sorted by name; a walk that
    /// fails part-way answers the slots found so far.
    [[nodiscard]] std::vector<CloudSaveSlotInfo> List() override;
    /// Reads the ".meta.json" only; silent on any failure.
    [[nodiscard]] std::optional<CloudSaveSlotInfo> Info(std::string_view slot) override;
    /// True when the ".bin" or the ".meta.json" was removed.
    [[nodiscard]] bool Delete(std::string_view slot) override;

    /// The signed-in user's folder, or empty when no user is signed in.
    [[nodiscard]] std::string UserDirectory() const;

private:
    /// True, logged, when the metadata at `metaPath` names another user.
    [[nodiscard]] bool OwnedByAnother(const std::string& metaPath) const;

    std::string m_dataDirectory;
    IdentityService* m_identity;
    LocalJsonStore m_store;  // the metadata files' rules and List's warning
};

}  // namespace kavo::online
