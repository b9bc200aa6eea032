/*
 * Signs a player in and out on the backend and works on the friends list kept there. SignIn,
 * SignOut and CurrentUser touch the provider's shared identity fields directly, so they hold
 * requestMutex throughout, including while the sign-in or sign-out request runs. The friends
 * operations take no lock here: they send nothing unless HasToken says a token is held, then use
 * the provider's request helpers.
 */
#include "engine/online/http/http_identity_service.h"

#include <mutex>
#include <optional>
#include <string>

#include "engine/online/percent_encode.h"
#include "engine/online/private/http_online_provider_impl.h"

namespace kavo::online {

bool HttpIdentityService::SignIn(std::string_view uid, std::string_view displayName) {
    if (uid.empty() || !m_impl->valid) {
        return false;
    }
    const std::lock_guard lock(m_impl->requestMutex);
    // Stored even when this sign-in fails: later renewals use it, while the
    // earlier token and user stay until a sign-in succeeds.
    m_impl->uid = std::string(uid);
    m_impl->displayName = std::string(displayName);
    // Runs under the lock taken above, so the identity just stored and the sign-in that uses it
    // cannot be split by another sign-in or sign-out.
    return m_impl->SignInLocked();
}

void HttpIdentityService::SignOut() {
    const std::lock_guard lock(m_impl->requestMutex);
    if (!m_impl->token.empty()) {
        // The answer does not matter and is not renewed: the token goes either way.
        (void)m_impl->SendRaw("POST", "/v1/auth/signout", std::string(), "application/json", std::string());
    }
    // Cleared only after the request, which needs the token still held. The stored identity goes
    // too, so no later renewal can use it.
    m_impl->token.clear();
    m_impl->uid.clear();
    m_impl->displayName.clear();
    m_impl->currentUser = OnlineUser{};
}

bool HttpIdentityService::IsSignedIn() {
    return m_impl->HasToken();
}

OnlineUser HttpIdentityService::CurrentUser() {
    const std::lock_guard lock(m_impl->requestMutex);
    return m_impl->currentUser;
}

std::vector<OnlineUser> HttpIdentityService::Friends() {
    if (!m_impl->HasToken()) {
        return {};
    }
    const std::optional<nlohmann::json> answer = m_impl->GetJson("/identity/friends");
    if (!answer || !answer->is_object()) {
        return {};
    }
    const auto list = answer->find("friends");
    if (list == answer->end()) {
        return {};
    }
    if (!list->is_array()) {
        return {};
    }
    // A malformed entry refuses the whole answer: a partial list would look
    // like friends removed.
    std::vector<OnlineUser> friends;
    for (const nlohmann::json& entry : *list) {
        if (!entry.is_object()) {
            return {};
        }
        const auto uid = entry.find("uid");
        const auto name = entry.find("displayName");
        if ((uid != entry.end() && !uid->is_string()) || (name != entry.end() && !name->is_string())) {
            return {};
        }
        // A missing member becomes an empty string, while one of another type has already refused
        // the answer: {"uid":"a7"} gives a friend with an empty name, {"uid":7} an empty list.
        friends.push_back(OnlineUser{uid != entry.end() ? uid->get<std::string>() : std::string(),
                                     name != entry.end() ? name->get<std::string>() : std::string(), true});
    }
    return friends;
}

bool HttpIdentityService::AddFriend(std::string_view uid, std::string_view displayName) {
    if (uid.empty() || !m_impl->HasToken()) {
        return false;
    }
    const nlohmann::json body = {{"uid", std::string(uid)}, {"displayName", std::string(displayName)}};
    return m_impl->PostJson("/identity/friends", body).has_value();
}

bool HttpIdentityService::RemoveFriend(std::string_view uid) {
    // An empty uid gives no segment, so the DELETE cannot address the whole friends collection.
    const std::optional<std::string> segment = EncodePathSegment(uid);
    if (!segment || !m_impl->HasToken()) {
        return false;
    }
    return m_impl->Delete("/identity/friends/" + *segment);
}

}  // namespace kavo::online
