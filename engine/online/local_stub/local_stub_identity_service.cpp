/*
 * Holds the signed-in user and their friends in memory, backed by one JSON file per uid. SignIn
 * sets the uid first, because the file path and the store's binding both derive from it, and then
 * loads the file. Friends refreshes before answering, while AddFriend and RemoveFriend make their
 * change inside the store's Update. Signing in or out does not save anything.
 */
#include "engine/online/local_stub/local_stub_identity_service.h"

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
    // This name is a starting value: LoadFromDisk replaces it when the file holds a display name,
    // so the stored name wins over the argument.
    m_displayName = std::string(displayName);
    m_signedIn = true;
    m_friends.clear();
    // Makes the store drop what it knew of the earlier file, so the Refresh below starts fresh
    // even when the same uid signs in again.
    m_store.Forget();
    m_store.Refresh(FilePath(), FileBinding());
    return true;
}

// The reset callback clears only the friends. The display name is left alone, so a file without
// one keeps the name given to SignIn.
LocalJsonStore::Binding LocalStubIdentityService::FileBinding() {
    return {"LoadFromDisk",
            [this] { m_friends.clear(); },
            [this](const nlohmann::json& root) { LoadFromDisk(root); },
            [this] { return SaveToDisk(); },
            false,
            m_uid};
}

void LocalStubIdentityService::LoadFromDisk(const nlohmann::json& root) {
    // The stored uid is not read back (the store refused a file of another
    // uid): the id is the one given to SignIn.
    if (const auto name = root.find("displayName"); name != root.end() && name->is_string()) {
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
        if (!uid.empty()) {
            // The flag is set to true for each friend, here and in AddFriend, and SaveToDisk does
            // not store it; it says nothing about whether the friend is really signed in.
            m_friends.push_back(OnlineUser{std::move(uid), std::move(name), true});
        }
    }
}

nlohmann::json LocalStubIdentityService::SaveToDisk() const {
    nlohmann::json friends = nlohmann::json::array();
    for (const OnlineUser& entry : m_friends) {
        friends.push_back({{"uid", entry.uid}, {"displayName", entry.displayName}});
    }
    return {{"uid", m_uid}, {"displayName", m_displayName}, {"friends", std::move(friends)}};
}

// Clears memory only; the user's file stays and is read again at their next sign-in.
void LocalStubIdentityService::SignOut() {
    m_uid.clear();
    m_displayName.clear();
    m_signedIn = false;
    m_friends.clear();
    m_store.Forget();
}

bool LocalStubIdentityService::IsSignedIn() {
    return m_signedIn;
}

// When signed out this gives empty strings and a false flag, so callers can test the flag or the
// uid.
OnlineUser LocalStubIdentityService::CurrentUser() {
    return OnlineUser{m_uid, m_displayName, m_signedIn};
}

std::vector<OnlineUser> LocalStubIdentityService::Friends() {
    if (!m_signedIn) {
        return {};
    }
    m_store.Refresh(FilePath(), FileBinding());
    return m_friends;
}

bool LocalStubIdentityService::AddFriend(std::string_view uid, std::string_view displayName) {
    if (!m_signedIn || uid.empty()) {
        return false;
    }
    // Update's answer alone does not tell whether a friend was added, because a callback that
    // declines to change anything is not a failed write. The flag records that the change was
    // really made.
    bool added = false;
    const bool written = m_store.Update(FilePath(), FileBinding(), [&] {
        // The duplicate test runs inside the callback so that it also sees friends another process
        // has added. A known uid answers false and keeps its old display name.
        if (std::any_of(m_friends.begin(), m_friends.end(), [&](const OnlineUser& f) { return f.uid == uid; })) {
            return false;
        }
        m_friends.push_back(OnlineUser{std::string(uid), std::string(displayName), true});
        added = true;
        return true;
    });
    return written && added;
}

bool LocalStubIdentityService::RemoveFriend(std::string_view uid) {
    if (!m_signedIn) {
        return false;
    }
    bool removed = false;
    const bool written = m_store.Update(FilePath(), FileBinding(), [&] {
        const auto found =
            std::find_if(m_friends.begin(), m_friends.end(), [&](const OnlineUser& f) { return f.uid == uid; });
        if (found == m_friends.end()) {
            return false;
        }
        // Erasing in place keeps the remaining friends in insertion order.
        m_friends.erase(found);
        removed = true;
        return true;
    });
    // False covers both an unknown uid and a failed write; the caller cannot tell them apart.
    return written && removed;
}

}  // namespace kavo::online
