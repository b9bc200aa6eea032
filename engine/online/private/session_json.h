#pragma once

#include <nlohmann/json.hpp>

#include "engine/online/services/online_session.h"

namespace kavo::online {

/// How a session is spelled in JSON: the local file writes the visibility
/// in lower camel case and tolerates containers of other types, the REST
/// wire capitalises it and treats any type mismatch as a malformed answer.
enum class SessionJsonForm {
    File,  // "public" / "inviteOnly"; a non-object "settings" etc. reads as absent
    Wire,  // "Public" / "InviteOnly"; every member must have its listed type
};

/// The settings object of `form`, keys in byte order.
[[nodiscard]] nlohmann::json SessionSettingsToJson(const SessionSettings& settings, SessionJsonForm form);
/// The whole session object of `form` (the file's).
[[nodiscard]] nlohmann::json SessionToJson(const OnlineSession& session, SessionJsonForm form);
/// Reads a session object, defaults for missing members; throws
/// std::runtime_error on a member of the wrong JSON type (which ones count
/// depends on `form`) and on a non-object `value`.
[[nodiscard]] OnlineSession SessionFromJson(const nlohmann::json& value, SessionJsonForm form);

}  // namespace kavo::online
