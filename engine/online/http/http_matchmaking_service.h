#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/online/http/http_online_provider.h"
#include "engine/online/services/matchmaking_service.h"

namespace kavo::online {

/// The matchmaking service of the HTTP provider: the backend keeps the queue
/// and forms the matches; each operation is one request below
/// "/v1/matchmaking". An answer of the wrong shape gives the failure value.
class HttpMatchmakingService final : public MatchmakingService {
public:
    /// `impl` is the owning provider's state, which outlives this service.
    explicit HttpMatchmakingService(HttpOnlineProvider::Impl& impl) : m_impl(&impl) {}

    /// POST "/matchmaking/tickets" {"gameMode", "maxPlayers"}; the answer's "ticketId".
    [[nodiscard]] std::string SubmitTicket(std::string_view gameMode, std::uint32_t maxPlayers) override;
    /// DELETE "/matchmaking/tickets/<percent-encoded id>".
    [[nodiscard]] bool Cancel(std::string_view ticketId) override;
    /// GET "/matchmaking/tickets".
    [[nodiscard]] std::vector<MatchmakingTicket> Tickets() override;
    void SetMatchCallback(MatchCallback callback) override;
    /// POST "/matchmaking/process" {}; the answer's "formedCount", with each
    /// of its "myMatches" passed to the callback (after the request's lock is
    /// released) when one is installed.
    [[nodiscard]] std::uint32_t Process() override;

private:
    HttpOnlineProvider::Impl* m_impl;
    std::mutex m_callbackMutex;
    MatchCallback m_callback;
};

}  // namespace kavo::online
