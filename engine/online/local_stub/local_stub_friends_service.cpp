/*
 * Keeps one user's presence and recent players in memory as a copy of that user's JSON file. Calls
 * that need the signed-in user's state go through EnsureLoaded first, which notices a change of
 * user and lets the store re-read the file. Changes run as a callback inside the store's Update,
 * and the binding from FileBinding tells the store how to reset, load and save the fields.
 * PresenceOf alone steps outside this path: for another user it reads that user's file directly
 * and keeps nothing from it.
 */
#include "engine/online/local_stub/local_stub_friends_service.h"

#include <algorithm>
#include <limits>
#include <utility>

#include <nlohmann/json.hpp>

#include "engine/core/platform/platform_file.h"
#include "engine/online/services/identity_service.h"
#include "engine/online/private/json_fields.h"
#include "engine/online/private/signed_in_user.h"
#include "engine/online/sanitize_for_file_name.h"

namespace kavo::online {
namespace {

// Another user's presence file is small; anything larger is not theirs to read.
constexpr std::uint64_t kMaxPresenceFileBytes = 64ull * 1024 * 1024;

}  // namespace

LocalStubFriendsService::LocalStubFriendsService(std::string dataDirectory, IdentityService* identity)
    : m_dataDirectory(std::move(dataDirectory)), m_identity(identity), m_store("LocalStubFriendsService", "onlineFriends") {}

std::string LocalStubFriendsService::FilePath(std::string_view uid) const {
    return m_dataDirectory + "/friends/" + SanitizeForFileName(uid) + ".json";
}

void LocalStubFriendsService::EnsureLoaded() {
    std::string current = SignedInUid(m_identity);
    // Comparing uids on each call is what detects a sign-in, sign-out or switch, as the identity
    // service sends no notice here. With nobody signed in from the start, both sides are empty and
    // nothing is reset.
    if (current != m_loadedUid) {
        // A change of user drops the previous user's state without writing it.
        m_loadedUid = std::move(current);
        m_presence = PresenceState::Offline;
        m_recentPlayers.clear();
        m_store.Forget();
    }
    if (m_loadedUid.empty()) {
        return;
    }
    // Runs even when the user is unchanged, so that a file replaced by another process is picked
    // up. It must come after m_loadedUid is set, since both the path and the binding are built
    // from it.
    m_store.Refresh(FilePath(m_loadedUid), FileBinding());
}

// Built anew for each store call, so it carries the uid of the moment. The callbacks capture
// `this` and work on the members directly.
LocalJsonStore::Binding LocalStubFriendsService::FileBinding() {
    return {"EnsureLoaded",
            [this] {
                m_presence = PresenceState::Offline;
                m_recentPlayers.clear();
            },
            [this](const nlohmann::json& root) { LoadFromDisk(root); },
            [this] { return SaveToDisk(); },
            false,
            m_loadedUid};
}

void LocalStubFriendsService::LoadFromDisk(const nlohmann::json& root) {
    // A missing or non-string presence leaves m_presence as it was, and the recent players are
    // still read.
    if (const auto presence = root.find("presence"); presence != root.end() && presence->is_string()) {
        m_presence = ParsePresenceState(presence->get_ref<const std::string&>());
    }
    const auto list = root.find("recentPlayers");
    if (list == root.end() || !list->is_array()) {
        return;
    }
    for (const nlohmann::json& entry : *list) {
        // A malformed entry throws here; the entries read so far stay.
        RecentPlayer player{ReadStringField(entry, "uid"), ReadStringField(entry, "displayName"),
                            ReadUnsignedField(entry, "lastSeen", std::numeric_limits<std::uint64_t>::max())};
        // AddRecentPlayer refuses an empty uid too, so no nameless player enters the list by
        // either way.
        if (!player.uid.empty()) {
            m_recentPlayers.push_back(std::move(player));
        }
    }
}

nlohmann::json LocalStubFriendsService::SaveToDisk() const {
    nlohmann::json list = nlohmann::json::array();
    // Written in list order and read back with push_back, so newest first survives a round trip
    // without sorting by lastSeen.
    for (const RecentPlayer& player : m_recentPlayers) {
        list.push_back({{"uid", player.uid}, {"displayName", player.displayName}, {"lastSeen", player.lastSeen}});
    }
    // The uid is stored so that PresenceOf can tell whose file it has opened.
    return {{"uid", m_loadedUid}, {"presence", PresenceStateName(m_presence)}, {"recentPlayers", std::move(list)}};
}

bool LocalStubFriendsService::SetPresence(PresenceState state) {
    EnsureLoaded();
    if (m_loadedUid.empty()) {
        return false;
    }
    // The new value is set inside the callback, not before it, so that it lands on the state the
    // store has just brought up to date and can be undone if the write fails.
    return m_store.Update(FilePath(m_loadedUid), FileBinding(), [&] {
        m_presence = state;
        return true;
    });
}

PresenceState LocalStubFriendsService::MyPresence() {
    EnsureLoaded();
    return m_presence;
}

PresenceState LocalStubFriendsService::PresenceOf(std::string_view uid) {
    if (uid.empty()) {
        return PresenceState::Offline;
    }
    EnsureLoaded();
    // The uid must be compared after EnsureLoaded, or a user who has just signed out would still
    // be answered from memory.
    if (!m_loadedUid.empty() && uid == m_loadedUid) {
        return m_presence;
    }
    // Another user's file, read afresh every time; any fault is silently Offline.
    // A link planted in place of the file is not followed.
    const pal::BoundedRead file = pal::ReadFileBounded(FilePath(uid), kMaxPresenceFileBytes, true);
    if (!file.Ok()) {
        return PresenceState::Offline;
    }
    // The last argument turns parse exceptions off: broken JSON gives a discarded value, which
    // fails the is_object test below.
    const nlohmann::json root = nlohmann::json::parse(file.bytes, nullptr, false);
    if (!root.is_object()) {
        return PresenceState::Offline;
    }
    const auto type = root.find("type");
    const auto presence = root.find("presence");
    if (type == root.end() || *type != "onlineFriends" || presence == root.end() || !presence->is_string()) {
        return PresenceState::Offline;
    }
    // A file that holds another user's presence is not this user's.
    if (const auto owner = root.find("uid"); owner != root.end() && owner->is_string() && *owner != uid) {
        return PresenceState::Offline;
    }
    return ParsePresenceState(presence->get_ref<const std::string&>());
}

bool LocalStubFriendsService::AddRecentPlayer(std::string_view uid, std::string_view displayName) {
    EnsureLoaded();
    if (m_loadedUid.empty() || uid.empty()) {
        return false;
    }
    return m_store.Update(FilePath(m_loadedUid), FileBinding(), [&] {
        // Removing the old entry first keeps one entry per player and moves a repeated one to the
        // front: with A, B, C stored, adding C gives C, A, B.
        std::erase_if(m_recentPlayers, [&](const RecentPlayer& p) { return p.uid == uid; });
        m_recentPlayers.insert(m_recentPlayers.begin(),
                               RecentPlayer{std::string(uid), std::string(displayName), UnixTimeSeconds()});
        return true;
    });
}

std::vector<RecentPlayer> LocalStubFriendsService::RecentPlayers(std::uint32_t limit) {
    EnsureLoaded();
    if (m_loadedUid.empty()) {
        return {};
    }
    // A limit of 0 means the whole list. With 5 players, a limit of 2 gives the two newest and a
    // limit of 9 gives all 5.
    if (limit != 0 && limit < m_recentPlayers.size()) {
        return {m_recentPlayers.begin(), m_recentPlayers.begin() + limit};
    }
    return m_recentPlayers;
}

bool LocalStubFriendsService::ClearRecentPlayers() {
    EnsureLoaded();
    if (m_loadedUid.empty()) {
        return false;
    }
    return m_store.Update(FilePath(m_loadedUid), FileBinding(), [&] {
        m_recentPlayers.clear();
        return true;
    });
}

}  // namespace kavo::online
