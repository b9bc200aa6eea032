/*
 * Holds the achievement definitions in memory and the signed-in user's states in one JSON file.
 * Calls that touch states start with EnsureLoaded, which brings m_loadedUid and m_states in line
 * with the current user and file, so it must come before either is used. A change then passes
 * Refuse and runs as a callback inside m_store.Update, which writes the result of SaveToDisk.
 * Definitions are never saved, and stored states survive without one.
 */
#include "engine/online/local_stub/local_stub_achievements_service.h"

#include <algorithm>
#include <utility>

#include "engine/online/services/identity_service.h"
#include "engine/online/private/achievement_state_record.h"
#include "engine/online/private/json_fields.h"
#include "engine/online/private/signed_in_user.h"
#include "engine/online/sanitize_for_file_name.h"

namespace kavo::online {

// The second string is the type written into each file; a file of another type loads as Ignored,
// so changing it would orphan existing saves.
LocalStubAchievementsService::LocalStubAchievementsService(std::string dataDirectory, IdentityService* identity)
    : m_dataDirectory(std::move(dataDirectory)),
      m_identity(identity),
      m_store("LocalStubAchievementsService", "onlineAchievements") {}

std::string LocalStubAchievementsService::FilePath(std::string_view uid) const {
    return m_dataDirectory + "/achievements/" + SanitizeForFileName(uid) + ".json";
}

void LocalStubAchievementsService::Define(const AchievementDefinition& definition) {
    if (definition.id.empty()) {
        return;
    }
    // Defining an id again replaces the definition but leaves stored progress alone until the next
    // change.
    m_definitions[definition.id] = definition;
}

std::vector<AchievementDefinition> LocalStubAchievementsService::Definitions() {
    std::vector<AchievementDefinition> list;
    list.reserve(m_definitions.size());
    for (const auto& [id, definition] : m_definitions) {
        list.push_back(definition);
    }
    return list;
}

const AchievementDefinition* LocalStubAchievementsService::Find(std::string_view id) const {
    const auto found = m_definitions.find(id);
    return found == m_definitions.end() ? nullptr : &found->second;
}

void LocalStubAchievementsService::EnsureLoaded() {
    std::string current = SignedInUid(m_identity);
    // Signing out empties the states too. Forget matters when user A signs out and back in: the
    // path and file are unchanged, so without it Refresh would skip the read and leave A with no
    // states.
    if (current != m_loadedUid) {
        m_loadedUid = std::move(current);
        m_states.clear();
        m_store.Forget();
    }
    if (m_loadedUid.empty()) {
        return;
    }
    // Read when the user changed or another process replaced the file; a
    // failed read keeps the states taken before the fault, and its warning
    // comes once per version of the file.
    m_store.Refresh(FilePath(m_loadedUid), FileBinding());
}

LocalJsonStore::Binding LocalStubAchievementsService::FileBinding() {
    // Built anew for each call because the last field copies the uid that the file must belong to.
    return {"EnsureLoaded",
            [this] { m_states.clear(); },
            [this](const nlohmann::json& root) { LoadFromDisk(root); },
            [this] { return SaveToDisk(); },
            false,
            m_loadedUid};
}

// Merges into m_states without clearing, relying on the binding's reset having run; for a
// duplicate id the last element wins.
void LocalStubAchievementsService::LoadFromDisk(const nlohmann::json& root) {
    const auto states = root.find("states");
    if (states == root.end() || !states->is_array()) {
        return;
    }
    for (const nlohmann::json& element : *states) {
        AchievementState state = ReadAchievementStateRecord(element);
        if (!state.id.empty()) {
            m_states[state.id] = std::move(state);
        }
    }
}

nlohmann::json LocalStubAchievementsService::SaveToDisk() const {
    // Ascending id order, undefined ids included: the file holds every state.
    std::vector<const AchievementState*> ordered;
    ordered.reserve(m_states.size());
    for (const auto& [id, state] : m_states) {
        ordered.push_back(&state);
    }
    // The hash map's order is unspecified; sorting gives equal states the same text.
    std::sort(ordered.begin(), ordered.end(),
              [](const AchievementState* a, const AchievementState* b) { return a->id < b->id; });
    nlohmann::json states = nlohmann::json::array();
    for (const AchievementState* state : ordered) {
        states.push_back({{"id", state->id},
                          {"progress", state->progress},
                          {"unlocked", state->unlocked},
                          {"unlockedAt", state->unlockedAt}});
    }
    // This uid is what the next load compares with the binding's owner.
    return {{"uid", m_loadedUid}, {"states", std::move(states)}};
}

AchievementState& LocalStubAchievementsService::StateOf(std::string_view id) {
    const auto [it, created] = m_states.try_emplace(std::string(id));
    if (created) {
        it->second.id = std::string(id);
    }
    return it->second;
}

// Needs EnsureLoaded first, since an empty m_loadedUid stands for signed out.
bool LocalStubAchievementsService::Refuse(std::string_view id, const AchievementDefinition* definition) {
    if (m_loadedUid.empty()) {
        m_failure = "not signed in";
        return true;
    }
    if (definition == nullptr) {
        m_failure = "no achievement '" + std::string(id) + "' is defined";
        return true;
    }
    return false;
}

bool LocalStubAchievementsService::Unlock(std::string_view id) {
    EnsureLoaded();
    const AchievementDefinition* definition = Find(id);
    if (Refuse(id, definition)) {
        return false;
    }
    const bool stored = m_store.Update(FilePath(m_loadedUid), FileBinding(), [&] {
        // Looked up inside the callback because Update may reload first, and clearing m_states
        // would invalidate an earlier reference.
        AchievementState& state = StateOf(id);
        state.progress = definition->maxProgress;  // exactly as defined: 0 stays 0
        state.unlocked = true;
        if (state.unlockedAt == 0) {
            state.unlockedAt = UnixTimeSeconds();
        }
        return true;  // rewritten even when it was unlocked already
    });
    // Copied after success as well, which clears an older cause.
    m_failure = m_store.LastFailure();
    return stored;
}

bool LocalStubAchievementsService::SetProgress(std::string_view id, std::uint32_t progress) {
    EnsureLoaded();
    const AchievementDefinition* definition = Find(id);
    if (Refuse(id, definition)) {
        return false;
    }
    // With maxProgress 0 the target is 1, so setting 0 doesn't unlock, while setting 1 does.
    const std::uint32_t target = std::max<std::uint32_t>(definition->maxProgress, 1);
    const bool stored = m_store.Update(FilePath(m_loadedUid), FileBinding(), [&] {
        AchievementState& state = StateOf(id);
        // Progress may go down; an unlocked achievement stays unlocked with its first time.
        state.progress = std::min(progress, target);
        // For a target of 10, setting 12 stores 10 and unlocks; setting 4 later stores 4 and skips
        // this block.
        if (state.progress >= target && !state.unlocked) {
            state.unlocked = true;
            state.unlockedAt = UnixTimeSeconds();
        }
        return true;
    });
    m_failure = m_store.LastFailure();
    return stored;
}

bool LocalStubAchievementsService::IsUnlocked(std::string_view id) {
    EnsureLoaded();
    m_failure.clear();
    // Uses find, not StateOf, so a query never adds a state that a later save would write.
    const auto found = m_states.find(std::string(id));
    return found != m_states.end() && found->second.unlocked;
}

std::uint32_t LocalStubAchievementsService::Progress(std::string_view id) {
    EnsureLoaded();
    m_failure.clear();
    const auto found = m_states.find(std::string(id));
    return found == m_states.end() ? 0 : found->second.progress;
}

std::vector<AchievementState> LocalStubAchievementsService::States() {
    EnsureLoaded();
    m_failure.clear();
    std::vector<AchievementState> list;
    list.reserve(m_definitions.size());
    // Follows the definitions in id order, so stored states with undefined ids are left out here
    // though they stay in the file.
    for (const auto& [id, definition] : m_definitions) {
        const auto found = m_states.find(id);
        list.push_back(found != m_states.end() ? found->second : AchievementState{id, 0, false, 0});
    }
    return list;
}

}  // namespace kavo::online
