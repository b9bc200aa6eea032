#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/online/services/online_session.h"

namespace kavo::online {

/// Game sessions of the signed-in user: host one, change and end it, list
/// and join others', leave. Every operation acts for the user signed in at
/// the call. Synchronous; failures are result values, never throws.
class SessionService {
public:
    virtual ~SessionService() = default;

    /// A new session hosted by the caller; its id, or 0 when refused.
    [[nodiscard]] virtual std::uint64_t Create(const SessionSettings& settings) = 0;
    /// Replaces the settings of the session the caller hosts.
    [[nodiscard]] virtual bool UpdateSettings(const SessionSettings& settings) = 0;
    /// Removes the session the caller hosts.
    [[nodiscard]] virtual bool End() = 0;
    /// Public sessions, every one or those of `gameMode` when it is not empty.
    [[nodiscard]] virtual std::vector<OnlineSession> List(std::string_view gameMode) = 0;
    /// Adds the caller to the session `sessionId`.
    [[nodiscard]] virtual bool Join(std::uint64_t sessionId) = 0;
    /// Takes the caller out of their session; the host's leave ends it.
    [[nodiscard]] virtual bool Leave() = 0;
    /// A copy of the caller's session, or none.
    [[nodiscard]] virtual std::optional<OnlineSession> Current() = 0;
};

}  // namespace kavo::online
