/*
 * Keeps one signed-in user and that user's friends in memory, backed by a JSON file per uid.
 * SignIn sets the user and then reads the file; AddFriend and RemoveFriend change the list and
 * write the user's whole record again; SignOut clears memory only, so the file is there for the
 * next SignIn. The queries answer from memory without reading the disk.
 */
#include "engine/online/local_stub_identity_service.h"

#include <algorithm>
#include <utility>

#include "engine/online/sanitize_for_file_name.h"

namespace kavo::online {

LocalStubIdentityService::LocalStubIdentityService(std::string dataDirectory)
    : m_dataDirectory(std::move(dataDirectory)), m_store("LocalStubIdentityService", "onlineIdentity") {}

std::string LocalStubIdentityService::FilePath() const {
    return m_dataDirectory + "/identity/" + SanitizeForFileName(m_uid) + ".json";
}

bool LocalStubIdentityService::SignIn(std::string_view uid, std::string_view displayName) {
    if (uid.empty()) {
        return false;
    }
    // Replaces any earlier user without writing anything for them.
    m_uid = std::string(uid);
    m_displayName = std::string(displayName);
    m_signedIn = true;
    m_friends.clear();
    // Must come after m_uid is set, because FilePath is built from it, and after the clear,
    // because loading appends to the list. The outcome does not matter to SignIn: a uid without a
    // file is signed in with the given name and no friends.
    LoadFromDisk();
    return true;
}

void LocalStubIdentityService::LoadFromDisk() {
    (void)m_store.Load(FilePath(), "LoadFromDisk", [this](const nlohmann::json& root) {
        // The stored uid is not read back: the id is the one given to SignIn.
        if (const auto name = root.find("displayName"); name != root.end() && name->is_string()) {
            // A stored name wins over the one passed to SignIn: with "Red" on file, signing in as
            // "Blue" gives "Red".
            m_displayName = name->get<std::string>();
        }
        const auto friends = root.find("friends");
        if (friends == root.end() || !friends->is_array()) {
            return;
        }
        for (const nlohmann::json& entry : *friends) {
            // A malformed entry throws here; the friends read so far stay.
            std::string uid = entry.value("uid", std::string());
            std::string name = entry.value("displayName", std::string());
            // An entry with a missing or empty uid is dropped; a missing name just stays empty.
            if (!uid.empty()) {
                m_friends.push_back(OnlineUser{std::move(uid), std::move(name), true});
            }
        }
    });
}

bool LocalStubIdentityService::SaveToDisk() {
    // While signed out m_uid is empty and names no user's file, so nothing may be written.
    if (!m_signedIn) {
        return false;
    }
    nlohmann::json friends = nlohmann::json::array();
    for (const OnlineUser& entry : m_friends) {
        friends.push_back({{"uid", entry.uid}, {"displayName", entry.displayName}});
    }
    return m_store.Save(FilePath(), {{"uid", m_uid}, {"displayName", m_displayName}, {"friends", std::move(friends)}},
                        false);
}

void LocalStubIdentityService::SignOut() {
    m_uid.clear();
    m_displayName.clear();
    m_signedIn = false;
    m_friends.clear();
}

bool LocalStubIdentityService::IsSignedIn() {
    return m_signedIn;
}

OnlineUser LocalStubIdentityService::CurrentUser() {
    return OnlineUser{m_uid, m_displayName, m_signedIn};
}

std::vector<OnlineUser> LocalStubIdentityService::Friends() {
    return m_signedIn ? m_friends : std::vector<OnlineUser>{};
}

bool LocalStubIdentityService::AddFriend(std::string_view uid, std::string_view displayName) {
    if (!m_signedIn || uid.empty()) {
        return false;
    }
    // One entry per uid: adding a known friend again answers false and keeps the stored name, even
    // when the new name differs.
    if (std::any_of(m_friends.begin(), m_friends.end(), [&](const OnlineUser& f) { return f.uid == uid; })) {
        return false;
    }
    m_friends.push_back(OnlineUser{std::string(uid), std::string(displayName), true});
    (void)SaveToDisk();  // the change stands in memory even when the save failed (logged)
    return true;
}

bool LocalStubIdentityService::RemoveFriend(std::string_view uid) {
    if (!m_signedIn) {
        return false;
    }
    const auto found = std::find_if(m_friends.begin(), m_friends.end(), [&](const OnlineUser& f) { return f.uid == uid; });
    if (found == m_friends.end()) {
        return false;
    }
    m_friends.erase(found);
    (void)SaveToDisk();
    return true;
}

}  // namespace kavo::online
