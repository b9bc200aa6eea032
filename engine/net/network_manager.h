#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/net/client_end.h"
#include "engine/net/connection_info.h"
#include "engine/net/messages/message_type.h"
#include "engine/net/messages/net_message.h"
#include "engine/net/network_config.h"
#include "engine/net/transport/transport.h"

namespace kavo::net {

/// The connection and message layer over one owned transport. As a server it
/// accepts up to maxConnections clients, gives each a player id (1..254; the
/// server is 0) and denies the rest; as a client it connects to one server
/// and reconnects a few times after losing it. It answers the protocol
/// messages itself, hands every other message type from a connected peer to
/// the handler registered for it, pings every connection once a second,
/// drops connections silent for too long, counts traffic and publishes
/// connection events on the event bus. Main thread only.
class NetworkManager {
public:
    /// Called with the sender's connection id and the message.
    using Handler = std::function<void(std::uint32_t connectionId, const NetMessage& message)>;

    /// A connected peer that repeats Connect hears Accept again at most this
    /// often (seconds): the longest resend interval of a reliable channel, so
    /// a repeat costs no more than the channel's own resending would.
    static constexpr double kRepeatAnswerInterval = 1.0;
    /// A server keeps at most this many connections that have not joined
    /// yet (no Connect answered), apart from its maxConnections players; a
    /// newer one is denied while they wait.
    static constexpr std::uint32_t kMaxPendingConnections = 64;

    /// Holds the transport's send batch open while it lives: the datagrams
    /// of the messages sent meanwhile leave together at its end, with fewer
    /// system calls. Update and Broadcast hold one of their own; a caller
    /// that sends several messages in one step can hold one around them.
    class SendBatchScope {
    public:
        explicit SendBatchScope(NetworkManager& network);
        ~SendBatchScope();
        SendBatchScope(const SendBatchScope&) = delete;
        SendBatchScope& operator=(const SendBatchScope&) = delete;

    private:
        NetworkManager& m_network;
        ITransport* m_transport;  // the one whose batch was opened
    };

    NetworkManager() = default;
    ~NetworkManager();
    NetworkManager(const NetworkManager&) = delete;
    NetworkManager& operator=(const NetworkManager&) = delete;

    /// Copies the configuration and takes the transport (replacing one held before).
    void Initialize(const NetworkConfig& config, std::unique_ptr<ITransport> transport);
    /// Serves on `port`. False (logged) without a transport or when it cannot listen.
    [[nodiscard]] bool StartServer(std::uint16_t port);
    /// Starts connecting to a server (connection 1 once the transport runs).
    /// False (logged) without a transport or when the attempt cannot start.
    [[nodiscard]] bool Connect(std::string_view host, std::uint16_t port);
    /// One frame of networking: transport housekeeping, new and lost peers,
    /// received messages, time-outs, reconnects and pings.
    void Update(double dt);

    /// Sends one message to one connection (which need not be in the table).
    void SendTo(std::uint32_t connectionId, const NetMessage& message, bool reliable);
    /// Sends one message to every connected connection, serialised once.
    void Broadcast(const NetMessage& message, bool reliable);
    /// The handler for a message type; a later one replaces an earlier one.
    void RegisterHandler(std::uint8_t type, Handler handler);
    void RegisterHandler(MessageType type, Handler handler) {
        RegisterHandler(static_cast<std::uint8_t>(type), std::move(handler));
    }

    /// Removes one connection and closes its peer; unknown ids are ignored.
    void Disconnect(std::uint32_t connectionId, std::string_view reason);
    /// Tells the peers the session ends (reliably), then shuts down.
    void CloseSession();
    /// Closes the transport and forgets every connection; handlers, the
    /// session generation and the traffic counters stay.
    void Shutdown();

    [[nodiscard]] ConnectionState GetConnectionState(std::uint32_t connectionId) const;
    [[nodiscard]] std::uint32_t GetConnectedCount() const;
    /// Server: connections that have not joined yet.
    [[nodiscard]] std::uint32_t GetPendingCount() const;
    [[nodiscard]] std::vector<ConnectionInfo> GetConnections() const;
    /// GetConnections into `out` (replacing its contents), so a caller that
    /// keeps the list reads it every step without allocating.
    void GetConnectionsInto(std::vector<ConnectionInfo>& out) const;

    // State and statistics for status reports.
    [[nodiscard]] NetRole GetRole() const { return m_role; }
    [[nodiscard]] bool IsRunning() const { return m_running; }
    [[nodiscard]] const NetworkConfig& GetConfig() const { return m_config; }
    [[nodiscard]] ITransport* GetTransport() const { return m_transport.get(); }
    [[nodiscard]] std::uint32_t GetServerConnectionId() const { return m_serverConnectionId; }
    [[nodiscard]] std::uint8_t GetLocalPlayerId() const { return m_localPlayerId; }
    [[nodiscard]] const std::string& GetServerHost() const { return m_serverHost; }
    [[nodiscard]] std::uint16_t GetServerPort() const { return m_serverPort; }
    [[nodiscard]] bool IsReconnecting() const { return m_reconnecting; }
    [[nodiscard]] std::uint32_t GetReconnectAttempt() const { return m_reconnectAttempt; }
    [[nodiscard]] std::uint32_t GetSessionGeneration() const { return m_sessionGeneration; }
    /// Why a client stopped by itself (denied, unreachable, lost, refused
    /// key); None while it runs and after its owner closed it.
    [[nodiscard]] ClientEnd GetClientEnd() const { return m_clientEnd; }
    [[nodiscard]] double GetTime() const { return m_now; }
    [[nodiscard]] std::uint64_t GetBytesSent() const { return m_bytesSent; }
    [[nodiscard]] std::uint64_t GetBytesReceived() const { return m_bytesReceived; }
    [[nodiscard]] std::uint64_t GetMessagesSent() const { return m_messagesSent; }
    [[nodiscard]] std::uint64_t GetMessagesReceived() const { return m_messagesReceived; }
    /// Per message type 0..9.
    [[nodiscard]] std::uint64_t GetSentByType(std::uint8_t type) const;
    [[nodiscard]] std::uint64_t GetReceivedByType(std::uint8_t type) const;

private:
    void AcceptNewConnections();
    void HandlePacket(std::uint32_t sender, const std::vector<std::uint8_t>& bytes);
    void HandleConnect(std::uint32_t sender);
    void HandleAccept(const NetMessage& message);
    void HandleDeny(std::uint32_t sender);
    void HandlePong(std::uint32_t sender, const NetMessage& message);
    void Deny(std::uint32_t connectionId);
    // A player id no connected client holds, or kNoPlayer when all are taken.
    [[nodiscard]] std::uint8_t TakePlayerId();
    [[nodiscard]] bool ConnectAttempt();
    void ScheduleReconnect();
    void CheckTimeouts();
    // False when it shut the manager down.
    [[nodiscard]] bool StepReconnect();
    // The transport refused the server's key: the client ends at once.
    void EndOnRefusedKey();
    void PingRound();
    void AddPending(std::uint32_t connectionId);

    NetworkConfig m_config;
    NetRole m_role = NetRole::None;
    bool m_running = false;
    std::unique_ptr<ITransport> m_transport;
    std::unordered_map<std::uint32_t, ConnectionInfo> m_connections;
    std::uint32_t m_serverConnectionId = kNoConnection;
    std::uint8_t m_localPlayerId = kNoPlayer;
    std::uint8_t m_nextPlayerId = 0;
    double m_now = 0.0;
    double m_pingInterval = 1.0;
    double m_lastPingRound = 0.0;
    std::string m_serverHost;
    std::uint16_t m_serverPort = 0;
    bool m_reconnecting = false;
    std::uint32_t m_reconnectAttempt = 0;
    double m_nextReconnectTime = 0.0;
    std::uint32_t m_sessionGeneration = 0;
    bool m_serverAccepted = false;  // an Accept arrived since Connect
    ClientEnd m_clientEnd = ClientEnd::None;
    std::unordered_map<std::uint8_t, Handler> m_handlers;
    std::uint64_t m_bytesSent = 0;
    std::uint64_t m_bytesReceived = 0;
    std::uint64_t m_messagesSent = 0;
    std::uint64_t m_messagesReceived = 0;
    std::uint64_t m_sentByType[kCountedMessageTypes] = {};
    std::uint64_t m_receivedByType[kCountedMessageTypes] = {};
    // Reused from message to message, so sending and receiving allocate nothing.
    std::vector<std::uint8_t> m_sendBuffer;
    std::vector<ReceivedPacket> m_received;
    NetMessage m_parsed;
};

}  // namespace kavo::net
