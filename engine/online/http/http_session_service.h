#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/online/http/http_online_provider.h"
#include "engine/online/services/session_service.h"

namespace kavo::online {

/// The session service of the HTTP provider: each operation is one request
/// below "/v1/sessions"; host, capacity and visibility rules are the
/// backend's. Keeps no state; an answer of the wrong shape gives the
/// operation's failure value.
class HttpSessionService final : public SessionService {
public:
    /// `impl` is the owning provider's state, which outlives this service.
    explicit HttpSessionService(HttpOnlineProvider::Impl& impl) : m_impl(&impl) {}

    /// POST "/sessions" {"settings"}; the answer's "id". Capacity 0 is refused unsent.
    [[nodiscard]] std::uint64_t Create(const SessionSettings& settings) override;
    /// PUT "/sessions/current" {"settings"}.
    [[nodiscard]] bool UpdateSettings(const SessionSettings& settings) override;
    /// DELETE "/sessions/current".
    [[nodiscard]] bool End() override;
    /// GET "/sessions", with "?gameMode=<percent-encoded>" when one is given.
    [[nodiscard]] std::vector<OnlineSession> List(std::string_view gameMode) override;
    /// POST "/sessions/<id>/join" {}.
    [[nodiscard]] bool Join(std::uint64_t sessionId) override;
    /// POST "/sessions/leave" {}.
    [[nodiscard]] bool Leave() override;
    /// GET "/sessions/current"; any 2xx answer is a session (an empty body one of id 0).
    [[nodiscard]] std::optional<OnlineSession> Current() override;

private:
    HttpOnlineProvider::Impl* m_impl;
};

}  // namespace kavo::online
