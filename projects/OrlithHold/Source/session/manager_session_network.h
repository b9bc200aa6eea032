#pragma once

#include <cstdint>
#include <vector>

#include "projects/OrlithHold/Source/session/session_network.h"

namespace kavo::net {
class NetworkManager;
}

namespace orlith {

/// The sessions' view of an engine network manager (not owned): game
/// messages travel as engine messages of type Game through the manager's
/// handler table, and links are the manager's connection states.
class ManagerSessionNetwork final : public SessionNetwork {
public:
    explicit ManagerSessionNetwork(kavo::net::NetworkManager& manager) : m_manager(&manager) {}

    void SetGameHandler(GameHandler handler) override;
    void SendTo(std::uint32_t connection, const kavo::net::NetMessage& message, bool reliable) override;
    void Broadcast(const kavo::net::NetMessage& message, bool reliable) override;

    [[nodiscard]] Link GetLink(std::uint32_t connection) const override;
    [[nodiscard]] std::vector<std::uint32_t> GetConnectedIds() const override;
    [[nodiscard]] bool IsRunning() const override;
    [[nodiscard]] std::uint32_t GetServerConnection() const override;
    [[nodiscard]] std::uint32_t GetSessionGeneration() const override;

    [[nodiscard]] kavo::net::NetworkManager& Manager() const { return *m_manager; }

private:
    kavo::net::NetworkManager* m_manager;  // not owned
};

}  // namespace orlith
