#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "engine/net/messages/net_message.h"

namespace orlith {

/// The part of the engine's network manager the game's sessions use: game
/// messages in and out, and which connections are up. The module hands the
/// sessions an adapter over the manager it plays on; the sessions never own it.
class SessionNetwork {
public:
    /// Called with the sender's connection id and a game message (engine
    /// message type 9).
    using GameHandler = std::function<void(std::uint32_t connection, const kavo::net::NetMessage& message)>;

    /// Where a connection stands, as the manager sees it.
    enum class Link : std::uint8_t { Gone = 0, Pending = 1, Connected = 2 };

    virtual ~SessionNetwork() = default;

    /// The one receiver of game messages; an empty handler stops delivery.
    virtual void SetGameHandler(GameHandler handler) = 0;
    virtual void SendTo(std::uint32_t connection, const kavo::net::NetMessage& message, bool reliable) = 0;
    /// To every connected connection.
    virtual void Broadcast(const kavo::net::NetMessage& message, bool reliable) = 0;

    [[nodiscard]] virtual Link GetLink(std::uint32_t connection) const = 0;
    /// Every connected connection, in the manager's order.
    [[nodiscard]] virtual std::vector<std::uint32_t> GetConnectedIds() const = 0;
    [[nodiscard]] virtual bool IsRunning() const = 0;
    /// A client's connection to its server.
    [[nodiscard]] virtual std::uint32_t GetServerConnection() const = 0;
    /// Counts accepted connections of a client; a change means a new session.
    [[nodiscard]] virtual std::uint32_t GetSessionGeneration() const = 0;
};

}  // namespace orlith
