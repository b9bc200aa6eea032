/*
 * Runs a session's connection table on top of one transport, as server or as client. Update drives
 * it: it advances the clock, takes in new peers, feeds the received packets through HandlePacket,
 * then deals with lost peers, time-outs, reconnects and pings. A connection is entered as Pending
 * and becomes Connected through the Connect/Accept exchange; only then do its other messages reach
 * the registered handlers. A client's failures lead either to another attempt or to Shutdown plus
 * a recorded end reason. Initialize has to supply a transport before StartServer or Connect can
 * succeed.
 */
#include "engine/net/network_manager.h"

#include <algorithm>
#include <cstring>

#include "engine/core/event_bus.h"
#include "engine/core/log.h"
#include "engine/net/net_events.h"
#include "engine/net/net_profiler.h"

namespace kavo::net {

using core::Log;
using core::LogLevel;

namespace {

// Ids handed to clients stay inside this range: 0 is the server's own id and 255 means no player.
constexpr std::uint8_t kFirstPlayerId = 1;
constexpr std::uint8_t kLastPlayerId = 254;  // 255 means "none"

// Copies at most one byte less than the event's reason array holds, so a longer reason is cut off
// rather than written past the end.
NetDisconnectedEvent MakeDisconnectedEvent(std::uint8_t playerId, std::string_view reason) {
    NetDisconnectedEvent event;
    event.playerId = playerId;
    const std::size_t length = std::min(reason.size(), sizeof event.reason - 1);
    std::memcpy(event.reason, reason.data(), length);
    return event;
}

// The sequence matters only for Ping and Pong, where it pairs an answer with its question; the
// other callers leave it at 0.
NetMessage EmptyMessage(MessageType type, std::uint16_t sequence = 0) {
    NetMessage message(type, sequence);
    message.Finalize();
    return message;
}

}  // namespace

NetworkManager::~NetworkManager() {
    if (m_running) {
        Shutdown();
    }
}

void NetworkManager::Initialize(const NetworkConfig& config, std::unique_ptr<ITransport> transport) {
    m_config = config;
    m_transport = std::move(transport);
    Log(LogLevel::Info, "Network", "NetworkManager initialized (maxConnections={}, tickRate={})",
        m_config.maxConnections, m_config.tickRate);
}

// The role and the running flag change only after Listen has succeeded, so a failed start leaves
// the manager's state as it was.
bool NetworkManager::StartServer(std::uint16_t port) {
    if (!m_transport) {
        Log(LogLevel::Error, "Network", "Cannot start server: no transport initialized");
        return false;
    }
    if (!m_transport->Listen(port)) {
        Log(LogLevel::Error, "Network", "Failed to start server on port {}", port);
        return false;
    }
    m_role = NetRole::Server;
    m_running = true;
    m_localPlayerId = 0;
    m_nextPlayerId = kFirstPlayerId;
    Log(LogLevel::Info, "Network", "Server started on port {}", port);
    return true;
}

bool NetworkManager::Connect(std::string_view host, std::uint16_t port) {
    if (!m_transport) {
        Log(LogLevel::Error, "Network", "Cannot connect: no transport initialized");
        return false;
    }
    // Host and port are kept as the manager's own copies because later reconnect attempts dial
    // them again, long after the caller's view may be gone.
    m_serverHost = std::string(host);
    m_serverPort = port;
    m_reconnecting = false;
    m_reconnectAttempt = 0;
    // Stays false until an Accept arrives, and a later loss does not reset it. That is how a
    // server that never answered is told apart from one that was lost.
    m_serverAccepted = false;
    m_clientEnd = ClientEnd::None;
    return ConnectAttempt();
}

// Shared by the first Connect and by StepReconnect. It leaves the reconnect state and
// m_serverAccepted alone, since those must survive from one attempt to the next.
bool NetworkManager::ConnectAttempt() {
    if (!m_transport->Connect(m_serverHost, m_serverPort)) {
        Log(LogLevel::Error, "Network", "Failed to connect to {}:{}", m_serverHost, m_serverPort);
        return false;
    }
    m_role = NetRole::Client;
    m_running = true;
    m_localPlayerId = kNoPlayer;
    m_serverConnectionId = 1;
    // The pending entry makes the attempt visible to the rest of Update: CheckTimeouts can expire
    // it, and StepReconnect starts no second attempt while it exists.
    AddPending(m_serverConnectionId);
    SendTo(m_serverConnectionId, EmptyMessage(MessageType::Connect), true);
    Log(LogLevel::Info, "Network", "Connecting to {}:{}{}", m_serverHost, m_serverPort,
        m_reconnecting ? " (reconnect)" : "");
    return true;
}

// Replaces an entry already stored under this id. The silence clock starts now, so a peer that
// never sends anything still gets the full time-out before it is dropped.
void NetworkManager::AddPending(std::uint32_t connectionId) {
    ConnectionInfo info;
    info.id = connectionId;
    info.state = ConnectionState::Pending;
    info.lastReceived = m_now;
    m_connections[connectionId] = info;
}

// Remembers which transport opened the batch, so that the destructor can tell whether it is still
// the one in use.
NetworkManager::SendBatchScope::SendBatchScope(NetworkManager& network)
    : m_network(network), m_transport(network.m_transport.get()) {
    if (m_transport != nullptr) {
        m_transport->BeginSendBatch();
    }
}

NetworkManager::SendBatchScope::~SendBatchScope() {
    // A transport replaced meanwhile took its batch with it.
    if (m_transport != nullptr && m_network.m_transport.get() == m_transport) {
        m_transport->EndSendBatch();
    }
}

void NetworkManager::Update(double dt) {
    if (!m_running || !m_transport) {
        return;
    }
    // The clock moves only here, so time-outs, reconnect delays and round-trip times are all
    // measured in whole update steps.
    m_now += dt;
    NetProfileScope tick(NetZone::Tick);
    // Replies, pongs, pings, accepts and denies of this update leave together.
    SendBatchScope batch(*this);
    m_transport->Update(dt);
    if (m_role == NetRole::Server) {
        // New peers are entered before the poll, so that their first packets normally find an
        // entry. HandleConnect covers a Connect that arrives earlier than that.
        AcceptNewConnections();
    }
    m_transport->PollInto(m_received);
    // Handlers run inside this loop and must not call Update, which would hand the same m_received
    // to the transport while it is being walked.
    for (const ReceivedPacket& packet : m_received) {
        if (!m_running) {
            break;  // shut down by an earlier message of this poll
        }
        HandlePacket(packet.connectionId, packet.data);
    }
    // Checked before lost connections are popped: seen as an ordinary loss, a refused key would
    // start reconnect attempts.
    if (m_running && m_role == NetRole::Client && m_transport->HasRefusedServer()) {
        EndOnRefusedKey();
        return;
    }
    // m_running is tested on each turn because losing the server can use up the last reconnect
    // attempt and shut the manager down inside Disconnect.
    while (m_running) {
        const std::uint32_t lost = m_transport->PopDisconnection();
        if (lost == kNoConnection) {
            break;
        }
        Disconnect(lost, "Disconnected");
    }
    if (!m_running) {
        return;
    }
    // Runs after the packets were handled, so a message that arrived in this update still saves
    // its connection from the time-out.
    CheckTimeouts();
    if (m_role == NetRole::Client && !StepReconnect()) {
        return;
    }
    // CheckTimeouts may have shut the manager down. The role is then None, the reconnect step
    // above is skipped, and this test keeps the pings from going out.
    if (m_running) {
        PingRound();
    }
}

void NetworkManager::AcceptNewConnections() {
    for (std::uint32_t id = m_transport->PopNewConnection(); id != kNoConnection;
         id = m_transport->PopNewConnection()) {
        // An id already in the table may belong to a player let in by HandleConnect; entering it
        // again would put that player back to Pending.
        if (m_connections.contains(id)) {
            continue;
        }
        // Peers that have not asked to join wait apart from the players: a
        // crowd of them never takes a player's place, and when their own
        // pool is full the newest of them is turned away.
        if (GetConnectedCount() >= m_config.maxConnections) {
            Log(LogLevel::Warning, "Network", "Peer {} rejected: server full", id);
            Deny(id);
        } else if (GetPendingCount() >= kMaxPendingConnections) {
            Log(LogLevel::Warning, "Network", "Peer {} rejected: {} peers are still joining (limit)", id,
                kMaxPendingConnections);
            Deny(id);
        } else {
            AddPending(id);
            Log(LogLevel::Info, "Network", "New connection pending: {}", id);
        }
    }
}

void NetworkManager::HandlePacket(std::uint32_t sender, const std::vector<std::uint8_t>& bytes) {
    if (!NetMessage::ParseInto(bytes.data(), bytes.size(), m_parsed)) {
        return;  // shorter than a header: not counted
    }
    // Refers to a buffer that the next packet overwrites, so a handler that needs the message
    // later has to copy it.
    const NetMessage& message = m_parsed;
    m_bytesReceived += bytes.size();
    ++m_messagesReceived;
    // The type byte comes from the sender and may lie beyond the counter array. Such a message
    // still counts in the totals.
    if (message.type < kCountedMessageTypes) {
        ++m_receivedByType[message.type];
    }
    // This iterator is used again after the switch. That works because the cases that can change
    // the table return instead of falling through to it.
    const auto connection = m_connections.find(sender);
    if (connection != m_connections.end()) {
        connection->second.lastReceived = m_now;
    }
    // Accept and Deny are obeyed only by a client and only from its server's connection; from
    // elsewhere they are ignored.
    const bool fromServer = m_role == NetRole::Client && sender == m_serverConnectionId;
    switch (static_cast<MessageType>(message.type)) {
        case MessageType::Connect:
            if (m_role == NetRole::Server) {
                HandleConnect(sender);
            }
            return;
        case MessageType::Accept:
            if (fromServer) {
                HandleAccept(message);
            }
            return;
        case MessageType::Deny:
            if (fromServer) {
                HandleDeny(sender);
            }
            return;
        // On a client, a goodbye from the server counts as losing it, so reconnect attempts follow
        // when they are configured.
        case MessageType::Disconnect:
            Disconnect(sender, "Disconnected");
            return;
        case MessageType::Ping:
            // The ping's sequence goes back unchanged, since HandlePong on the other side uses it
            // to find the send time.
            SendTo(sender, EmptyMessage(MessageType::Pong, message.sequence), false);
            return;
        case MessageType::Pong:
            HandlePong(sender, message);
            return;
        default:
            break;
    }
    // Everything else is the handlers' business, and only from a peer that
    // completed the connect exchange.
    if (connection == m_connections.end() || connection->second.state != ConnectionState::Connected) {
        return;
    }
    const auto handler = m_handlers.find(message.type);
    // An empty handler may be registered to silence a type; calling an empty std::function would
    // throw.
    if (handler != m_handlers.end() && handler->second) {
        handler->second(sender, message);
    }
}

void NetworkManager::HandleConnect(std::uint32_t sender) {
    auto it = m_connections.find(sender);
    if (it != m_connections.end() && it->second.state == ConnectionState::Connected) {
        // A repeated request gets the answer it already had, not a new
        // player, and not more often than a lost answer would be resent.
        if (m_now - it->second.lastAcceptSent < kRepeatAnswerInterval) {
            return;
        }
        it->second.lastAcceptSent = m_now;
        NetMessage accept(MessageType::Accept, 0);
        accept.Writer().WriteU8(it->second.playerId);
        accept.Finalize();
        SendTo(sender, accept, true);
        return;
    }
    // Tested again although AcceptNewConnections did so: pending peers hold no place, so several
    // can be waiting when the last one is taken.
    if (GetConnectedCount() >= m_config.maxConnections) {
        Log(LogLevel::Warning, "Network", "Connection request from {} rejected: server full", sender);
        if (it != m_connections.end()) {
            m_connections.erase(it);
        }
        Deny(sender);
        return;
    }
    if (it == m_connections.end()) {
        AddPending(sender);
        Log(LogLevel::Info, "Network", "New connection pending (late accept): {}", sender);
        // Looked up again because the iterator was end() before AddPending inserted the entry.
        it = m_connections.find(sender);
    }
    const std::uint8_t playerId = TakePlayerId();
    // Can happen when maxConnections is above 254: the ids run out before the places do.
    if (playerId == kNoPlayer) {
        Log(LogLevel::Warning, "Network", "Connection request from {} rejected: server full", sender);
        m_connections.erase(it);
        Deny(sender);
        return;
    }
    it->second.playerId = playerId;
    it->second.state = ConnectionState::Connected;
    it->second.lastAcceptSent = m_now;
    m_transport->MarkJoined(sender);
    Log(LogLevel::Info, "Network", "Connection accepted: connID={}, playerID={}", sender, playerId);
    NetMessage accept(MessageType::Accept, 0);
    accept.Writer().WriteU8(playerId);
    accept.Finalize();
    SendTo(sender, accept, true);
    // Published last, when the entry is complete and the Accept has been handed to the transport.
    // What a listener sends to the new player therefore follows the Accept; the client drops other
    // messages until it has one.
    core::EventBus::Get().Emit(NetConnectedEvent{playerId, true});
}

// Searches in a circle from the id after the last one given, so a freed id is not reused at once.
// If 5 is next but taken and 6 is free, 6 is returned and 7 is tried first next time. Pending
// entries are not considered.
std::uint8_t NetworkManager::TakePlayerId() {
    constexpr int kIds = kLastPlayerId - kFirstPlayerId + 1;
    // The clamp lifts the 0 that m_nextPlayerId holds before a server starts to the first valid
    // id.
    std::uint8_t candidate = std::clamp(m_nextPlayerId, kFirstPlayerId, kLastPlayerId);
    for (int tried = 0; tried < kIds; ++tried) {
        const bool inUse = std::any_of(m_connections.begin(), m_connections.end(), [&](const auto& entry) {
            return entry.second.state == ConnectionState::Connected && entry.second.playerId == candidate;
        });
        if (!inUse) {
            // After 254 the search wraps to 1, so neither 255 nor 0 is ever handed out.
            m_nextPlayerId = candidate == kLastPlayerId ? kFirstPlayerId : static_cast<std::uint8_t>(candidate + 1);
            return candidate;
        }
        candidate = candidate == kLastPlayerId ? kFirstPlayerId : static_cast<std::uint8_t>(candidate + 1);
    }
    return kNoPlayer;
}

void NetworkManager::HandleAccept(const NetMessage& message) {
    m_localPlayerId = message.payload.empty() ? 0 : message.payload[0];
    ConnectionInfo& server = m_connections[m_serverConnectionId];
    server.id = m_serverConnectionId;
    server.playerId = 0;
    server.state = ConnectionState::Connected;
    // Goes up with a rejoin as well, so code that remembers the number can tell that it is in a
    // new session.
    ++m_sessionGeneration;
    m_serverAccepted = true;
    if (m_reconnecting) {
        Log(LogLevel::Info, "Network", "Reconnected to {}:{} on attempt {}/{}, assigned playerID={}", m_serverHost,
            m_serverPort, m_reconnectAttempt, m_config.reconnectAttempts, m_localPlayerId);
        // Sent before the counter is cleared because the event carries the attempt number.
        // Clearing it afterwards gives the next loss the full set of attempts.
        core::EventBus::Get().Emit(NetReconnectEvent{m_reconnectAttempt, m_config.reconnectAttempts, true, false});
        m_reconnecting = false;
        m_reconnectAttempt = 0;
    } else {
        Log(LogLevel::Info, "Network", "Connected to server, assigned playerID={}", m_localPlayerId);
    }
    core::EventBus::Get().Emit(NetConnectedEvent{m_localPlayerId, true});
}

void NetworkManager::HandleDeny(std::uint32_t sender) {
    // During a reconnect the loss was already announced by Disconnect, so only the reconnect event
    // reports the end. A first connection has had no event yet and gets the disconnected one.
    if (m_reconnecting) {
        Log(LogLevel::Error, "Network", "Reconnect attempt {}/{} to {}:{} denied by the server (full) - giving up",
            m_reconnectAttempt, m_config.reconnectAttempts, m_serverHost, m_serverPort);
        core::EventBus::Get().Emit(NetReconnectEvent{m_reconnectAttempt, m_config.reconnectAttempts, false, true});
    } else {
        Log(LogLevel::Error, "Network", "Connection to {}:{} denied by the server (full)", m_serverHost, m_serverPort);
        core::EventBus::Get().Emit(MakeDisconnectedEvent(kNoPlayer, "Denied"));
    }
    m_connections.erase(sender);
    Shutdown();
    // Shutdown does not touch m_clientEnd, so the reason stays readable until the next Connect
    // clears it.
    m_clientEnd = ClientEnd::Denied;
}

void NetworkManager::EndOnRefusedKey() {
    // Another attempt would meet the same key: no reconnect is made.
    Log(LogLevel::Error, "Network", "Giving up on {}:{}: its server key is not the pinned one (no reconnect attempts)",
        m_serverHost, m_serverPort);
    if (m_reconnecting) {
        core::EventBus::Get().Emit(NetReconnectEvent{m_reconnectAttempt, m_config.reconnectAttempts, false, true});
    } else {
        core::EventBus::Get().Emit(MakeDisconnectedEvent(kNoPlayer, "Server key mismatch"));
    }
    m_connections.erase(m_serverConnectionId);
    Shutdown();
    m_clientEnd = ClientEnd::KeyMismatch;
}

void NetworkManager::HandlePong(std::uint32_t sender, const NetMessage& message) {
    const auto it = m_connections.find(sender);
    if (it == m_connections.end()) {
        return;
    }
    ConnectionInfo& info = it->second;
    // Timed against the ping this pong answers; a pong for a ping this side
    // never sent, or sent too long ago to remember, says nothing.
    const auto age = static_cast<std::uint16_t>(info.pingSequence - 1 - message.sequence);
    // The unsigned 16-bit age counts back from the newest ping. With pingSequence 10, a pong for 9
    // has age 0, while one for the unsent 10 wraps to 65535 and is rejected. It also holds across
    // the wrap: pingSequence 2 and pong 65535 give 2. A negative time marks a slot no ping has
    // filled.
    const double sentAt = info.pingSentTimes[message.sequence % info.pingSentTimes.size()];
    if (age >= info.pingSentTimes.size() || sentAt < 0.0) {
        return;
    }
    info.lastPongReceived = m_now;
    // A ping sent at 4.00 and answered at 4.05 gives 50 ms.
    info.rttMs = static_cast<float>((m_now - sentAt) * 1000.0);
}

// Leaves the table alone; a caller that holds an entry for the peer erases it first.
void NetworkManager::Deny(std::uint32_t connectionId) {
    SendTo(connectionId, EmptyMessage(MessageType::Deny), false);
    m_transport->ClosePeer(connectionId);
}

void NetworkManager::Disconnect(std::uint32_t connectionId, std::string_view reason) {
    const auto it = m_connections.find(connectionId);
    if (it == m_connections.end()) {
        return;
    }
    // Set before the event goes out, so a listener that asks for the connected count no longer
    // finds this peer in it.
    it->second.state = ConnectionState::None;
    const std::uint8_t playerId = it->second.playerId;
    const bool serverLost = m_role == NetRole::Client && connectionId == m_serverConnectionId;
    // A failed attempt is only logged, because the loss that started the reconnecting has already
    // been published.
    if (serverLost && m_reconnecting) {
        Log(LogLevel::Warning, "Network", "Reconnect attempt {}/{} failed: {}", m_reconnectAttempt,
            m_config.reconnectAttempts, reason);
    } else {
        Log(LogLevel::Info, "Network", "Connection {} (player {}) disconnected: {}", connectionId, playerId, reason);
        core::EventBus::Get().Emit(MakeDisconnectedEvent(playerId, reason));
    }
    m_connections.erase(it);
    if (m_transport) {
        m_transport->ClosePeer(connectionId);
    }
    // Comes last because ScheduleReconnect may give up and shut the whole manager down.
    if (serverLost && m_config.reconnectAttempts > 0) {
        ScheduleReconnect();
    }
}

// Called after a loss and after each failed attempt. With 5 attempts and a delay of 2 s, a loss at
// 40.0 allows attempt 1 from 42.0; when attempt 5 fails, the counter is no longer below 5 and the
// client ends.
void NetworkManager::ScheduleReconnect() {
    if (m_reconnectAttempt < m_config.reconnectAttempts) {
        ++m_reconnectAttempt;
        m_reconnecting = true;
        m_nextReconnectTime = m_now + m_config.reconnectDelaySeconds;
        Log(LogLevel::Info, "Network", "Reconnect attempt {}/{} to {}:{} in {:.1f}s", m_reconnectAttempt,
            m_config.reconnectAttempts, m_serverHost, m_serverPort, m_config.reconnectDelaySeconds);
        return;
    }
    Log(LogLevel::Error, "Network", "Giving up on {}:{} after {} reconnect attempt(s)", m_serverHost, m_serverPort,
        m_reconnectAttempt);
    // The event's two flags stand for success and for giving up; both are false when an attempt is
    // just starting.
    core::EventBus::Get().Emit(NetReconnectEvent{m_reconnectAttempt, m_config.reconnectAttempts, false, true});
    const ClientEnd end = m_serverAccepted ? ClientEnd::Lost : ClientEnd::Unreachable;
    Shutdown();
    m_clientEnd = end;
}

bool NetworkManager::StepReconnect() {
    // Nothing to do while no reconnect is wanted, while the delay runs, or while an attempt's
    // entry is still waiting for its answer.
    if (!m_reconnecting || m_now < m_nextReconnectTime || m_connections.contains(m_serverConnectionId)) {
        return m_running;
    }
    core::EventBus::Get().Emit(NetReconnectEvent{m_reconnectAttempt, m_config.reconnectAttempts, false, false});
    // An attempt that cannot even start counts as used and schedules the next one, which may end
    // the client; hence m_running is read afterwards.
    if (!ConnectAttempt()) {
        ScheduleReconnect();
    }
    return m_running;
}

void NetworkManager::CheckTimeouts() {
    if (m_config.timeoutSeconds <= 0.0f) {
        return;
    }
    // The ids are collected first because Disconnect erases from the table, which must not happen
    // during the walk over it.
    std::vector<std::uint32_t> silent;
    for (const auto& [id, info] : m_connections) {
        if (m_now - info.lastReceived > m_config.timeoutSeconds) {
            silent.push_back(id);
        }
    }
    // Sorted so that peers expiring together are dropped in order of id, not in the hash table's
    // arbitrary order.
    std::sort(silent.begin(), silent.end());
    for (const std::uint32_t id : silent) {
        const auto it = m_connections.find(id);
        // An earlier Disconnect in this loop may have shut the manager down or led to this entry's
        // removal.
        if (!m_running || it == m_connections.end()) {
            continue;
        }
        if (m_role == NetRole::Client && id == m_serverConnectionId && !m_serverAccepted) {
            // Nothing was lost: the server never let this client in.
            Log(LogLevel::Warning, "Network", "Server {}:{} unreachable: no answer in {:.1f}s", m_serverHost,
                m_serverPort, m_config.timeoutSeconds);
        } else if (m_role == NetRole::Client && id == m_serverConnectionId) {
            Log(LogLevel::Warning, "Network", "Lost connection to server: no traffic for {:.1f}s",
                m_config.timeoutSeconds);
        } else {
            Log(LogLevel::Warning, "Network", "Connection {} (player {}) timed out after {:.1f}s of silence{}", id,
                it->second.playerId, m_config.timeoutSeconds,
                it->second.state == ConnectionState::Pending ? " (handshake never completed)" : "");
        }
        Disconnect(id, "Timed out");
    }
}

void NetworkManager::PingRound() {
    if (m_now - m_lastPingRound < m_pingInterval) {
        return;
    }
    // Set to the current time rather than advanced by the interval: with steps of 0.3 s the rounds
    // fall at 1.2 and 2.4, and a long frame is not followed by a burst of catch-up pings.
    m_lastPingRound = m_now;
    for (auto& [id, info] : m_connections) {
        if (info.state != ConnectionState::Connected) {
            continue;
        }
        info.lastPingSent = m_now;
        // pingSequence holds the next number to send, which is why HandlePong subtracts 1 to get
        // the newest one sent.
        const std::uint16_t sequence = info.pingSequence++;
        info.pingSentTimes[sequence % info.pingSentTimes.size()] = m_now;
        SendTo(id, EmptyMessage(MessageType::Ping, sequence), false);
    }
}

void NetworkManager::SendTo(std::uint32_t connectionId, const NetMessage& message, bool reliable) {
    if (!m_transport) {
        return;
    }
    message.SerializeInto(m_sendBuffer);
    m_transport->Send(connectionId, m_sendBuffer.data(), m_sendBuffer.size(), reliable);
    // Counts serialised messages as they are handed over, so whatever the transport adds, resends
    // or drops does not show here.
    m_bytesSent += m_sendBuffer.size();
    ++m_messagesSent;
    if (message.type < kCountedMessageTypes) {
        ++m_sentByType[message.type];
    }
}

void NetworkManager::Broadcast(const NetMessage& message, bool reliable) {
    if (!m_transport) {
        return;
    }
    NetProfileScope zone(NetZone::Broadcast);
    std::vector<std::uint8_t>& bytes = m_sendBuffer;
    message.SerializeInto(bytes);
    AddNetProfileBytes(NetZone::Broadcast, bytes.size());
    std::uint64_t recipients = 0;
    SendBatchScope batch(*this);
    for (const auto& [id, info] : m_connections) {
        if (info.state == ConnectionState::Connected) {
            m_transport->Send(id, bytes.data(), bytes.size(), reliable);
            ++recipients;
        }
    }
    // The message is serialised once but counted per recipient: 100 bytes to 3 players add 300
    // bytes and 3 messages.
    m_bytesSent += bytes.size() * recipients;
    m_messagesSent += recipients;
    if (message.type < kCountedMessageTypes) {
        m_sentByType[message.type] += recipients;
    }
}

// Types that HandlePacket answers itself, such as Ping or Connect, never reach a handler
// registered here.
void NetworkManager::RegisterHandler(std::uint8_t type, Handler handler) {
    m_handlers[type] = std::move(handler);
}

ConnectionState NetworkManager::GetConnectionState(std::uint32_t connectionId) const {
    const auto it = m_connections.find(connectionId);
    return it != m_connections.end() ? it->second.state : ConnectionState::None;
}

std::uint32_t NetworkManager::GetConnectedCount() const {
    return static_cast<std::uint32_t>(std::count_if(m_connections.begin(), m_connections.end(), [](const auto& e) {
        return e.second.state == ConnectionState::Connected;
    }));
}

std::uint32_t NetworkManager::GetPendingCount() const {
    return static_cast<std::uint32_t>(std::count_if(m_connections.begin(), m_connections.end(), [](const auto& e) {
        return e.second.state == ConnectionState::Pending;
    }));
}

std::vector<ConnectionInfo> NetworkManager::GetConnections() const {
    std::vector<ConnectionInfo> out;
    GetConnectionsInto(out);
    return out;
}

// Copies the entries in the hash table's order, which callers must not rely on. Clearing keeps the
// capacity for the next call.
void NetworkManager::GetConnectionsInto(std::vector<ConnectionInfo>& out) const {
    out.clear();
    out.reserve(m_connections.size());
    for (const auto& [id, info] : m_connections) {
        out.push_back(info);
    }
}

std::uint64_t NetworkManager::GetSentByType(std::uint8_t type) const {
    return type < kCountedMessageTypes ? m_sentByType[type] : 0;
}

std::uint64_t NetworkManager::GetReceivedByType(std::uint8_t type) const {
    return type < kCountedMessageTypes ? m_receivedByType[type] : 0;
}

void NetworkManager::CloseSession() {
    if (m_running) {
        const NetMessage goodbye = EmptyMessage(MessageType::Disconnect);
        // While a client waits between reconnect attempts there is no server entry, and so nobody
        // to say goodbye to.
        if (m_role == NetRole::Client && m_connections.contains(m_serverConnectionId)) {
            SendTo(m_serverConnectionId, goodbye, true);
        } else if (m_role == NetRole::Server) {
            Broadcast(goodbye, true);
        }
    }
    Shutdown();
}

// Keeps the transport and the configuration, so StartServer or Connect can be called again without
// Initialize. Messages that name the server must be logged before this call, which clears host and
// port.
void NetworkManager::Shutdown() {
    if (m_transport) {
        m_transport->Disconnect();
    }
    m_connections.clear();
    m_role = NetRole::None;
    m_running = false;
    // The clock can restart at 0 because the connections, whose times were measured on it, have
    // just been dropped; the ping timer has to go back with it.
    m_now = 0.0;
    m_lastPingRound = 0.0;
    m_reconnecting = false;
    m_reconnectAttempt = 0;
    m_serverHost.clear();
    m_serverPort = 0;
    m_serverConnectionId = kNoConnection;
    m_localPlayerId = kNoPlayer;
    m_nextPlayerId = 0;
    Log(LogLevel::Info, "Network", "NetworkManager shut down");
}

}  // namespace kavo::net
