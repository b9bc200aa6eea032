#pragma once

#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/online/services/achievements_service.h"
#include "engine/online/local_stub/local_json_store.h"

namespace kavo::online {

class IdentityService;

/// The achievements service of the local provider: the signed-in user's
/// states live in "<dir>/achievements/<uid>.json" (uid through
/// SanitizeForFileName; a file holding another uid is refused), read on the first call that needs them after a
/// sign-in and again whenever another process replaced the file, and
/// rewritten whole, under the store's lock, after every change (a change
/// whose write failed answers false and leaves nothing changed). Main thread only.
class LocalStubAchievementsService final : public AchievementsService {
public:
    /// `identity` (not owned) names the signed-in user; nothing is read here.
    LocalStubAchievementsService(std::string dataDirectory, IdentityService* identity);

    void Define(const AchievementDefinition& definition) override;
    [[nodiscard]] std::vector<AchievementDefinition> Definitions() override;
    /// Progress becomes `maxProgress` as defined; the first unlock time stays.
    [[nodiscard]] bool Unlock(std::string_view id) override;
    /// Clamped to the target (0 counts as 1); may go down, never re-locks.
    [[nodiscard]] bool SetProgress(std::string_view id, std::uint32_t progress) override;
    /// From the stored state, defined or not.
    [[nodiscard]] bool IsUnlocked(std::string_view id) override;
    [[nodiscard]] std::uint32_t Progress(std::string_view id) override;
    [[nodiscard]] std::vector<AchievementState> States() override;
    /// "not signed in", an undefined id, or the store's cause ("the store is
    /// locked by another process (waited 5.0 s)", "disk full", ...).
    [[nodiscard]] std::string Failure() const override { return m_failure; }

    /// The file of the user `uid`.
    [[nodiscard]] std::string FilePath(std::string_view uid) const;

private:
    void EnsureLoaded();
    [[nodiscard]] LocalJsonStore::Binding FileBinding();
    void LoadFromDisk(const nlohmann::json& root);
    [[nodiscard]] nlohmann::json SaveToDisk() const;
    /// The definition of `id`, or null.
    [[nodiscard]] const AchievementDefinition* Find(std::string_view id) const;
    /// The stored state of `id`, created locked when missing.
    AchievementState& StateOf(std::string_view id);
    /// True, with the cause kept, when a change cannot even be tried.
    bool Refuse(std::string_view id, const AchievementDefinition* definition);

    std::string m_dataDirectory;
    IdentityService* m_identity;
    std::map<std::string, AchievementDefinition, std::less<>> m_definitions;
    std::string m_loadedUid;  // whose states are in memory; empty for none
    std::unordered_map<std::string, AchievementState> m_states;
    LocalJsonStore m_store;
    std::string m_failure;  // why the last call failed; empty after a success
};

}  // namespace kavo::online
