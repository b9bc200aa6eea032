/*
 * Passes the sessions' calls on to the engine's network manager and reduces its connection table
 * to what they need: a three-valued link and a sorted list of connected ids.
 */
#include "projects/OrlithHold/Source/session/manager_session_network.h"

#include <algorithm>

#include "engine/net/connection_info.h"
#include "engine/net/messages/message_type.h"
#include "engine/net/network_manager.h"

namespace orlith {

void ManagerSessionNetwork::SetGameHandler(GameHandler handler) {
    // The empty handler that both sessions pass in Detach takes this same path; there is no
    // separate way to unregister.
    m_manager->RegisterHandler(kavo::net::MessageType::Game, std::move(handler));
}

void ManagerSessionNetwork::SendTo(std::uint32_t connection, const kavo::net::NetMessage& message, bool reliable) {
    m_manager->SendTo(connection, message, reliable);
}

void ManagerSessionNetwork::Broadcast(const kavo::net::NetMessage& message, bool reliable) {
    m_manager->Broadcast(message, reliable);
}

SessionNetwork::Link ManagerSessionNetwork::GetLink(std::uint32_t connection) const {
    switch (m_manager->GetConnectionState(connection)) {
        case kavo::net::ConnectionState::Connected:
            return Link::Connected;
        case kavo::net::ConnectionState::Pending:
            return Link::Pending;
        // Whatever is neither Connected nor Pending counts as Gone, and on Gone the server session
        // gives a player's seat back to a bot.
        default:
            return Link::Gone;
    }
}

std::vector<std::uint32_t> ManagerSessionNetwork::GetConnectedIds() const {
    std::vector<std::uint32_t> ids;
    for (const kavo::net::ConnectionInfo& info : m_manager->GetConnections()) {
        // Pending connections are left out, so the server sends them no States.
        if (info.state == kavo::net::ConnectionState::Connected) {
            ids.push_back(info.id);
        }
    }
    // The manager keeps its table unordered; States go out in a fixed order.
    std::sort(ids.begin(), ids.end());
    return ids;
}

bool ManagerSessionNetwork::IsRunning() const { return m_manager->IsRunning(); }

std::uint32_t ManagerSessionNetwork::GetServerConnection() const { return m_manager->GetServerConnectionId(); }

std::uint32_t ManagerSessionNetwork::GetSessionGeneration() const { return m_manager->GetSessionGeneration(); }

}  // namespace orlith
