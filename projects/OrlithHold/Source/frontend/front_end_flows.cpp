// The front end's flows: the title, an offline start, and joining a server
// from the menus (or from --connect) until the welcome, a time-out or a
// refusal.
#include <array>
#include <cmath>
#include <memory>
#include <optional>
#include <string>

#include "engine/core/log.h"
#include "engine/net/security/crypto.h"
#include "engine/net/network_config.h"
#include "engine/net/network_manager.h"
#include "engine/net/transport/udp_transport.h"
#include "engine/ui/screens/screen_ids.h"
#include "engine/ui/screens/screen_manager.h"
#include "projects/OrlithHold/Source/frontend/menu_ids.h"
#include "projects/OrlithHold/Source/frontend/server_address.h"
#include "projects/OrlithHold/Source/module/connection_end_text.h"
#include "projects/OrlithHold/Source/module/orlith_hold.h"
#include "projects/OrlithHold/Source/session/manager_session_network.h"

namespace orlith {

namespace {

using kavo::core::Log;
using kavo::core::LogLevel;

// A join without a welcome gives up after this long while the link stays up.
constexpr float kJoinTimeoutSeconds = 12.0f;

}  // namespace

void OrlithHold::SwitchScreen(std::uint8_t id) {
    if (m_context.screens != nullptr) {
        m_context.screens->SwitchTo(id);
    }
}

void OrlithHold::LeaveClientRole() {
    if (kavo::net::NetworkManager* network = ActiveNetwork()) {
        network->CloseSession();
    }
    // The session lets go of the manager's handlers before the manager goes.
    m_clientSession.Detach();
    m_clientSession = ClientSession{};
    m_sessionNetwork.reset();
    if (m_ownNetwork) {
        m_ownNetwork.reset();
    } else {
        m_engineNetworkClosed = true;
    }
    m_role = GameRole::Offline;
}

void OrlithHold::EnterTitle(const std::string& message) {
    if (m_role == GameRole::Client) {
        LeaveClientRole();
    }
    m_state = FrontEndState::Title;
    m_editingField = EditField::None;
    m_resultTimer = -1.0f;
    SetMouseCaptured(false);

    m_arena.matchSeconds = m_matchLength;
    SetupOfflineRoster(true);
    StartMatch();

    m_titleStatus = message.empty() ? std::string("Team orlith capture for 2 to 8 players") : message;
    SwitchScreen(kTitleMenuId);
    Log(LogLevel::Info, "App", "Orlith Hold: title screen{}{}", message.empty() ? "" : ": ", message);
}

void OrlithHold::StartOfflineMatch() {
    m_difficulty = static_cast<std::uint8_t>(std::clamp(m_profile.difficulty, 0, 2));
    m_arena.matchSeconds =
        m_matchLengthOption > 0.0f ? m_matchLengthOption : static_cast<float>(m_profile.matchMinutes * 60);
    SetupOfflineRoster(false);
    m_state = FrontEndState::InMatch;
    m_resultTimer = -1.0f;
    StartMatch();
    SwitchScreen(kavo::screens::kHudScreenId);
    SetMouseCaptured(true);
    Log(LogLevel::Info, "App", "Orlith Hold: offline match ({}, {:.0f}s)", DifficultyLabel(m_difficulty),
        std::trunc(static_cast<double>(m_arena.matchSeconds)) + 0.0);
}

void OrlithHold::Join(const std::string& addressText, const std::string& keyHex, const std::string& label) {
    const std::optional<ServerAddress> address = ParseServerAddress(addressText);
    if (!address) {
        m_joinStatus = addressText.empty() ? "Type a server address first" : "Not an address: " + addressText;
        return;
    }
    auto transport = std::make_unique<kavo::net::UdpTransport>();
    if (!keyHex.empty()) {
        std::array<std::uint8_t, kavo::net::kKeyBytes> key{};
        if (!kavo::net::HexToBytes(keyHex, key.data(), key.size())) {
            m_joinStatus = "The server key for " + addressText + " is not valid";
            return;
        }
        transport->SetPinnedServerKey(key);
    }

    // The previous own manager goes; the client session must not keep its handlers.
    m_clientSession.Detach();
    m_sessionNetwork.reset();
    m_ownNetwork = std::make_unique<kavo::net::NetworkManager>();
    m_ownNetwork->Initialize(kavo::net::NetworkConfig{}, std::move(transport));
    if (!m_ownNetwork->Connect(address->host, address->port)) {
        m_ownNetwork.reset();
        m_joinStatus = "Could not open a connection to " + addressText;
        return;
    }

    m_role = GameRole::Client;
    m_state = FrontEndState::Joining;
    m_joinLabel = label.empty() ? addressText : label;
    m_joinAddress = addressText;
    m_joinRemembers = keyHex.empty();
    m_joinTimer = 0.0f;
    m_localSeat = -1;
    m_clientSession = ClientSession{};
    m_sessionNetwork = std::make_unique<ManagerSessionNetwork>(*m_ownNetwork);
    m_clientSession.Init(*m_sessionNetwork, m_match, m_profile.name);
    SwitchScreen(kJoiningMenuId);
    Log(LogLevel::Info, "App", "Orlith Hold: joining {}:{} as '{}'", address->host, address->port, m_profile.name);
}

void OrlithHold::UpdateJoin(float dt) {
    kavo::net::NetworkManager* network = ActiveNetwork();
    if (network == nullptr) {
        EndJoin("No network session");
        return;
    }
    if (m_ownNetwork) {
        m_ownNetwork->Update(dt);
    }
    m_clientSession.Tick(dt, InputCommand{});
    (void)m_clientSession.TakeEvents();
    m_joinTimer += dt;

    if (m_clientSession.IsJoined()) {
        m_state = FrontEndState::InMatch;
        if (m_ownNetwork && m_joinRemembers) {
            // The address that was joined, not its label: a recent row joins
            // its text again, and a label such as "Public server" is no address.
            m_profile.RememberServer(m_joinAddress);
            SaveProfile();
        }
        SwitchScreen(kavo::screens::kHudScreenId);
        if (!m_autoplay) {
            SetMouseCaptured(true);
        }
        Log(LogLevel::Info, "App", "Orlith Hold: joined {}", m_joinLabel);
        return;
    }
    if (network->IsRunning()) {
        if (m_joinTimer > kJoinTimeoutSeconds) {
            EndJoin("No answer from " + m_joinLabel);
        }
        return;
    }
    // Stopped by itself: refused, or a server whose key is not the pinned
    // one (final at once), or the reconnect attempts ran out.
    const kavo::net::ClientEnd end = network->GetClientEnd();
    EndJoin(end == kavo::net::ClientEnd::None ? m_joinLabel + " turned us away (the server may be full)"
                                              : ConnectionEndText(end, m_joinLabel));
}

void OrlithHold::EndJoin(const std::string& message) {
    Log(LogLevel::Info, "App", "Orlith Hold: join of {} ended: {}", m_joinLabel, message);
    if (m_joinRemembers) {
        EnterTitle("");
        m_joinStatus = message;
        RebuildJoinMenu();
        SwitchScreen(kJoinMenuId);
    } else {
        EnterTitle(message);
    }
}

}  // namespace orlith
