/*
 * Runs an encrypted message transport over one UDP socket, as a server with many peers or a client
 * with one. A client sends a padded hello, gets the server's key and an address cookie back, and
 * returns the cookie with its handshake; after that, sealed packets flow between per-connection
 * reliable channels. Poll takes datagrams in and Update drives resends, probes and expiry on a
 * clock that advances by the dt it is given. Outgoing datagrams are written into reusable slots,
 * which leave together when the outermost batch ends or too many are waiting.
 */
#include "engine/net/transport/udp_transport.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>
#include <string>

#include <fmt/format.h>

#include "engine/core/log.h"
#include "engine/net/net_profiler.h"

namespace kavo::net {

using core::Log;
using core::LogLevel;

namespace {

constexpr std::uint8_t kMagic[4] = {'K', 'A', 'V', 'O'};
constexpr std::uint8_t kVersion = 2;
// Must equal kHeaderBytes + kKeyBytes: the server writes the cookie at kKeyBytes into the reply
// body, and HandleReply reads it from here, counted from the start of the datagram.
constexpr std::size_t kCookieOffset = 38;  // in a reply, after the key

// Without a working crypto library no session could be sealed or keyed
// from sound randomness, so the transport does not start.
bool CryptoReady() {
    if (EnsureCryptoInitialized()) {
        return true;
    }
    Log(LogLevel::Error, "Network", "Crypto library could not be initialised; the UDP transport cannot start");
    return false;
}

std::string KeyHex(const std::array<std::uint8_t, kKeyBytes>& key) {
    return BytesToHex(key.data(), key.size());
}

// The /24 subnet of an address in network byte order.
std::uint32_t SubnetOf(std::uint32_t address) {
    // The conversion comes first because the mask drops the low byte of a host-order value; on a
    // little-endian machine the same mask on network order would drop the wrong octet. Host-order
    // 0x0A0B0C4D becomes 0x0A0B0C00.
    return ntohl(address) & 0xFFFFFF00u;
}

// Counts one more in a table of counts.
void CountUp(std::unordered_map<std::uint32_t, std::uint32_t>& counts, std::uint32_t key) {
    ++counts[key];
}

// Counts one fewer, forgetting keys that reach zero.
void CountDown(std::unordered_map<std::uint32_t, std::uint32_t>& counts, std::uint32_t key) {
    const auto it = counts.find(key);
    // A stored count is at least 1, so the decrement cannot wrap below zero: 3 becomes 2 and
    // stays, 1 becomes 0 and its entry goes. Erasing at zero keeps the table from growing with
    // every address ever seen.
    if (it != counts.end() && --it->second == 0) {
        counts.erase(it);
    }
}

// Looks up with find rather than operator[], so asking about an address that has no count adds no
// entry for it.
std::uint32_t CountOf(const std::unordered_map<std::uint32_t, std::uint32_t>& counts, std::uint32_t key) {
    const auto it = counts.find(key);
    return it != counts.end() ? it->second : 0;
}

// The id queued last, taken off the queue; kNoConnection once it is empty.
std::uint32_t PopLastId(std::vector<std::uint32_t>& ids) {
    // Ids come out newest first: 1, 2, 3 queued are returned as 3, 2, 1. A caller drains the queue
    // by asking until it gets kNoConnection.
    if (ids.empty()) {
        return kNoConnection;
    }
    const std::uint32_t id = ids.back();
    ids.pop_back();
    return id;
}

}  // namespace

// The result of the initialisation is ignored here because Listen and Connect check it again and
// refuse to start without it. The cookie key is drawn once per transport, so the cookies it hands
// out stay checkable across Disconnect and a later Listen.
UdpTransport::UdpTransport() {
    (void)EnsureCryptoInitialized();
    RandomBytes(m_cookieKey.data(), m_cookieKey.size());
}

// Disconnect runs first so that datagrams still held by simulated conditions are sent; the cookie
// key is wiped last, when no reply can need it.
UdpTransport::~UdpTransport() {
    if (m_socket.IsOpen()) {
        Disconnect();
    }
    WipeBytes(m_cookieKey.data(), m_cookieKey.size());
}

// Starts the server side. A failure to open or bind leaves no socket open, and m_open is set only
// at the end, so Send, Poll and Update do nothing for a transport that did not start. A receive
// buffer smaller than asked for is only a warning.
bool UdpTransport::Listen(std::uint16_t port) {
    if (!CryptoReady()) {
        return false;
    }
    if (!m_socket.Open()) {
        Log(LogLevel::Error, "Network", "Failed to create UDP socket");
        return false;
    }
    if (!m_socket.Bind(port)) {
        Log(LogLevel::Error, "Network", "Failed to bind UDP socket on port {}", port);
        m_socket.Close();
        return false;
    }
    PrepareReceiveBuffers();
    m_receiveBufferBytes = m_socket.SetReceiveBufferBytes(kReceiveBufferBytes);
    // SetReceiveBufferBytes returns 0 when the size cannot be read, so that case also ends in the
    // warning, with 0 KiB shown as granted.
    if (m_receiveBufferBytes < kReceiveBufferBytes) {
        Log(LogLevel::Warning, "Network",
            "UDP receive buffer: asked {} KiB, the system granted {} KiB; a flood may make it drop players' "
            "datagrams (raise net.core.rmem_max)",
            kReceiveBufferBytes / 1024, m_receiveBufferBytes / 1024);
    } else {
        Log(LogLevel::Info, "Network", "UDP receive buffer: asked {} KiB, the system granted {} KiB",
            kReceiveBufferBytes / 1024, m_receiveBufferBytes / 1024);
    }
    // An identity already present is kept across calls. Only without one is a key made up here,
    // and clients then have no way to know it beforehand.
    if (!m_identity.valid) {
        m_identity = ServerIdentity::Generate();
        Log(LogLevel::Warning, "Network", "No server identity set - using an ephemeral key (clients cannot pin it): {}",
            m_identity.PublicKeyHex());
    }
    // Port 0 asks the system for a free one; report the one it gave.
    m_localPort = port != 0 ? port : m_socket.LocalPort().value_or(0);
    m_open = true;
    m_server = true;
    Log(LogLevel::Info, "Network", "UDP transport listening on port {} (encrypted; server key {})", m_localPort,
        m_identity.PublicKeyHex());
    return true;
}

// Starts a client attempt. True means only that the first hello did not fail to leave: the session
// comes later, when Poll reads the server's reply, and Update repeats the hello until then.
bool UdpTransport::Connect(std::string_view host, std::uint16_t port) {
    // A running connection is ended in full first, which also sets the connection ids back to 1
    // and empties the peer table. The client code relies on m_peers.begin() being its one server.
    if (m_socket.IsOpen()) {
        Disconnect();
    }
    if (!CryptoReady() || !m_socket.Open()) {
        return false;
    }
    (void)m_socket.Bind(0);
    PrepareReceiveBuffers();
    m_receiveBufferBytes = m_socket.SetReceiveBufferBytes(kReceiveBufferBytes);
    if (const auto local = m_socket.LocalPort()) {
        m_localPort = *local;
    }
    const std::string hostText(host);
    const std::optional<std::uint32_t> address = UdpSocket::ResolveIPv4(hostText);
    if (!address) {
        Log(LogLevel::Error, "Network", "UDP transport: cannot resolve '{}' to an IPv4 address", hostText);
        m_socket.Close();
        return false;
    }
    UdpPeer peer;
    peer.address = *address;
    peer.port = port;
    peer.connectionId = m_nextConnectionId++;
    m_peers.emplace(peer.connectionId, std::move(peer));
    m_open = true;
    m_server = false;
    // State of an earlier attempt has to go: with m_presentedKey still set, HandleReply would take
    // the new server's first reply for a repeat and ignore it, and a mismatch already reported
    // would stop Update from repeating hellos.
    m_presentedKey.reset();
    m_cookie.reset();
    m_keyMismatchReported = false;
    m_mismatchedKey.reset();
    m_serverHeard = false;
    Log(LogLevel::Info, "Network", "UDP transport connecting to {}:{}{}", hostText, port,
        m_pinnedKey ? " (server key pinned)" : "");
    // A first hello the system will not send (no route, a broadcast
    // address) means this attempt cannot start at all.
    const std::uint64_t failuresBefore = m_sendFailures;
    SendHello();
    (void)SubmitOutgoing();  // now, even inside a caller's batch: its result decides
    // The counter is compared rather than a return value because the hello may be submitted inside
    // SendHello already. A hello that simulated conditions drop or hold back does not count as a
    // failure, so the attempt goes on and Update sends the next one.
    if (m_sendFailures != failuresBefore) {
        Log(LogLevel::Error, "Network", "UDP transport: cannot send to {}:{} (OS error {})", hostText, port,
            m_lastOsError);
        m_peers.clear();
        m_nextConnectionId = 1;  // the next attempt's server is connection 1 again
        m_socket.Close();
        m_open = false;
        return false;
    }
    return true;
}

// Sends what is still held, then forgets peers, channels and queued ids. Ids start at 1 again
// afterwards, so an id kept by a caller from before may name a different peer later.
void UdpTransport::Disconnect() {
    // Datagrams delayed by simulated conditions leave now, ahead of their due time, since no later
    // Update would release them. QueueRaw puts them on the wire without applying the conditions a
    // second time.
    std::vector<DelayedDatagram> held = m_simulated.TakeAll();
    if (m_socket.IsOpen()) {
        for (const DelayedDatagram& datagram : held) {
            QueueRaw(datagram.address, datagram.port, datagram.datagram.data(), datagram.datagram.size());
        }
        (void)SubmitOutgoing();
    }
    m_outgoingCount = 0;
    m_socket.Close();
    m_open = false;
    // Peers may hold a cached pointer to their channel (see ChannelOf), so they are cleared before
    // the channel table.
    m_peers.clear();
    // Retiring adds each channel's counts to the running totals first; clearing the table without
    // it would make GetTotalResends fall.
    for (const auto& [connection, channel] : m_channels) {
        RetireChannel(channel);
    }
    m_channels.clear();
    m_newConnections.clear();
    m_disconnections.clear();
    m_nextConnectionId = 1;
    Log(LogLevel::Info, "Network", "UDP transport disconnected");
}

void UdpTransport::ClosePeer(std::uint32_t connection) {
    RemovePeer(connection, true);
}

// Drops a peer with its channel and queues its id for PopDisconnection. `report` controls only the
// log line about the channel; the disconnection is queued either way. References to this peer or
// its channel are dead after the call, so callers copy what they still need.
void UdpTransport::RemovePeer(std::uint32_t connection, bool report) {
    if (const auto channel = m_channels.find(connection); channel != m_channels.end()) {
        const PeerStats stats = MakePeerStats(connection, channel->second);
        if (report) {
            Log(LogLevel::Info, "Network",
                "Peer {} channel closing: rtt {:.1f} ms, resend after {:.0f} ms, {} resends, {} unacked, {} "
                "duplicates received",
                connection, stats.rttMs, stats.resendAfterMs, stats.resends, stats.unacked, stats.duplicates);
        }
        RetireChannel(channel->second);
        m_channels.erase(channel);
    }
    m_peers.erase(connection);
    m_disconnections.push_back(connection);
}

// Hands a message to the peer's channel and flushes it. False does not always mean that the
// message was refused: before the session is established, or when a system send fails, the channel
// has already taken it. A reliable message that overflows the channel's queue costs the peer its
// connection.
bool UdpTransport::Send(std::uint32_t connection, const std::uint8_t* data, std::size_t length, bool reliable) {
    if (!m_open || !m_socket.IsOpen()) {
        return false;
    }
    const auto peer = m_peers.find(connection);
    if (peer == m_peers.end()) {
        return false;
    }
    if (length > ReliableChannel::kMaxMessageBytes) {
        // The peer's channel would drop it after reassembly: refuse it here,
        // where the sender can hear about it.
        Log(LogLevel::Error, "Network", "Refusing to send a {}-byte message (max {})", length,
            ReliableChannel::kMaxMessageBytes);
        return false;
    }
    // Only unreliable messages are turned away here. Reliable ones still go to the channel below,
    // where they wait until the peer is heard or their queue reaches its limit.
    if (!reliable && IsSilent(peer->second)) {
        // It would be lost on a peer that answers nothing, at full cost.
        ++m_silentDrops;
        return false;
    }
    ReliableChannel& channel = ChannelOf(peer->second);
    bool queued = false;
    {
        NetProfileScope zone(NetZone::ChannelSend);
        AddNetProfileBytes(NetZone::ChannelSend, length);
        queued = channel.Queue(data, length, reliable);
    }
    if (!queued) {
        // A peer that lets this much wait acknowledges nothing: keeping it
        // would only grow what every frame resends to it.
        Log(LogLevel::Warning, "Network",
            "Peer {} ({}) dropped: {} reliable messages ({} bytes) wait for its acknowledgement (limit {} messages, "
            "{} bytes)",
            connection, UdpSocket::FormatAddress(peer->second.address, peer->second.port),
            channel.GetUnackedReliableCount(), channel.GetUnackedReliableBytes(), ReliableChannel::kMaxQueuedReliable,
            ReliableChannel::kMaxQueuedReliableBytes);
        // This frees both `channel` and the peer, which is why the log line above is written first
        // and nothing after it touches either.
        ClosePeer(connection);
        return false;
    }
    if (IsSilent(peer->second)) {
        // Queued: it leaves with the next probe, or once the peer is heard.
        (void)Flush(peer->second, channel);
        return true;
    }
    // Raising the depth keeps CommitDatagram from submitting each packet by itself, so a message
    // split over several packets goes out in one submission. When the count falls back to 0 no
    // caller has a batch open and the datagrams must be sent here.
    ++m_batchDepth;
    const bool flushed = Flush(peer->second, channel);
    if (--m_batchDepth > 0) {
        return flushed;  // the caller's batch sends it
    }
    const bool submitted = SubmitOutgoing();
    // Both results matter: `flushed` tells whether the last packet could be built and sealed,
    // `submitted` whether the system took the last datagram.
    return flushed && submitted;
}

void UdpTransport::EndSendBatch() {
    // Batches nest: going from depth 2 to 1 sends nothing, going from 1 to 0 submits everything
    // queued. At depth 0 the call does nothing, so the count cannot fall below zero.
    if (m_batchDepth > 0 && --m_batchDepth == 0) {
        (void)SubmitOutgoing();
    }
}

std::vector<ReceivedPacket> UdpTransport::Poll() {
    std::vector<ReceivedPacket> out;
    PollInto(out);
    return out;
}

// Reads waiting datagrams and replaces the contents of `out` with the messages they complete. The
// caller should pass the same vector each time: the buffers of the last poll's messages are
// recycled here, which spares an allocation for many new messages, and data it still wants must be
// moved out before.
void UdpTransport::PollInto(std::vector<ReceivedPacket>& out) {
    for (ReceivedPacket& packet : out) {
        RecycleMessageBuffer(std::move(packet.data));
    }
    out.clear();
    if (!m_open || !m_socket.IsOpen()) {
        return;
    }
    NetProfileScope zone(NetZone::Poll);
    BatchScope batch(*this);  // replies to hellos leave together
    HeldDatagram held[kReceiveBatch];
    std::size_t polled = 0;
    m_pollShares.clear();
    // The bound keeps a flood from holding the caller in this loop. It is checked between reads,
    // so a buffer of coalesced datagrams may carry `polled` past it: each buffer counts as one in
    // `asked` but may hold many.
    while (polled < kMaxPollDatagrams && m_open) {
        std::size_t count = 0;
        const std::size_t asked = std::min(kReceiveBatch, kMaxPollDatagrams - polled);
        {
            NetProfileScope receive(NetZone::RecvFrom);
            count = m_socket.ReceiveHeld(held, asked);
        }
        if (count == 0) {
            break;
        }
        for (std::size_t i = 0; i < count && m_open; ++i) {
            const DatagramInfo& info = held[i].info;
            // The bytes lie in a buffer that the socket lends out until its next ReceiveHeld or
            // ReleaseHeld, so whatever outlives this loop has to be copied or decrypted elsewhere,
            // as ReceiveData does.
            UdpSocket::ForEachDatagram(held[i].data, m_socket.HeldCapacity(), info,
                                       [&](const std::uint8_t* data, std::size_t size) {
                // Counted before the checks, so datagrams that are dropped use up the poll's bound
                // as well.
                ++polled;
                AddNetProfileBytes(NetZone::RecvFrom, std::min(size, kMaxDatagram));
                if (size > kMaxDatagram || !m_open) {
                    return;  // too long for any valid datagram: lost, uncounted
                }
                ++m_datagramsReceived;
                // The share is counted per address, without the port, so opening more ports gains
                // a sender nothing. Exactly kMaxPollDatagramsPerSource pass in one poll and the
                // next is dropped, before any parsing or decryption is spent on it. A client does
                // not count, as it listens to one server.
                if (m_server && ++m_pollShares[info.address] > kMaxPollDatagramsPerSource) {
                    ++m_sourceShareDrops;
                    std::uint64_t suppressed = 0;
                    if (m_shareLog.Allow(m_clock, suppressed)) {
                        Log(LogLevel::Warning, "Network",
                            "Datagrams from {} past its share of a poll ({}) are dropped ({} dropped so far)",
                            UdpSocket::FormatAddress(info.address, info.port), kMaxPollDatagramsPerSource,
                            m_sourceShareDrops);
                    }
                    return;
                }
                HandleDatagram(info.address, info.port, data, size, out);
            });
        }
        if (count < asked) {
            break;  // the socket had no more: what arrives now waits for the next Poll
        }
    }
    m_socket.ReleaseHeld();
}

// Checks the common header, which is magic in bytes 0 to 3, version in byte 4 and kind in byte 5,
// then passes the datagram on by role. The size test must come first, as the others read those
// bytes.
void UdpTransport::HandleDatagram(std::uint32_t address, std::uint16_t port, const std::uint8_t* data,
                                  std::size_t size, std::vector<ReceivedPacket>& out) {
    if (size < kHeaderBytes || std::memcmp(data, kMagic, sizeof kMagic) != 0 || data[4] != kVersion) {
        Reject();
        return;
    }
    // The byte comes from the network and may match no Kind; the switches of both handlers reject
    // such values in their default case.
    const auto kind = static_cast<Kind>(data[5]);
    BatchScope batch(*this);
    if (m_server) {
        HandleServerDatagram(address, port, kind, data, size, out);
    } else {
        HandleClientDatagram(address, port, kind, data, size, out);
    }
}

void UdpTransport::HandleServerDatagram(std::uint32_t address, std::uint16_t port, Kind kind,
                                        const std::uint8_t* data, std::size_t size,
                                        std::vector<ReceivedPacket>& out) {
    switch (kind) {
        case Kind::Hello: {
            // SendHello pads its hello to this size. A shorter one gets no answer, so a tiny
            // datagram with a forged sender cannot draw a larger reply toward that address.
            if (size < kHelloBytes) {
                Reject();
                return;
            }
            std::uint8_t reply[kReplyBytes - kHeaderBytes];
            std::memcpy(reply, m_identity.publicKey.data(), kKeyBytes);
            // Nothing is stored for a hello. The cookie is derived from the secret key, the
            // sender's address and port and the current epoch, so HandleHandshake can check it
            // later by those alone, and a flood of hellos takes up no memory.
            const AddressCookie cookie = MakeAddressCookie(m_cookieKey.data(), address, port, CookieEpoch(m_clock));
            std::memcpy(reply + kKeyBytes, cookie.data(), cookie.size());
            SendControl(address, port, Kind::Reply, reply, sizeof reply);
            return;
        }
        case Kind::Handshake:
            HandleHandshake(address, port, data, size);
            return;
        case Kind::Data: {
            UdpPeer* peer = FindPeerByAddress(address, port);
            // A known address is not enough: the packet must also open with that peer's session
            // key. NoteHeard runs only after this, so forged datagrams cannot keep a dead peer
            // looking alive.
            if (peer == nullptr || !ReceiveData(*peer, data + kHeaderBytes, size - kHeaderBytes, out)) {
                Reject();
                return;
            }
            NoteHeard(*peer, size);
            return;
        }
        default:
            Reject();
            return;
    }
}

// Turns a valid handshake into a peer. The checks run from cheap to costly, with the key exchange
// last, and the cookie comes first because it shows that the sender receives mail at its address.
// The per-address limits and refusal logs below mean little without that.
void UdpTransport::HandleHandshake(std::uint32_t address, std::uint16_t port, const std::uint8_t* data,
                                   std::size_t size) {
    if (size != kHandshakeBytes ||
        !CheckAddressCookie(m_cookieKey.data(), data + kHeaderBytes, address, port, CookieEpoch(m_clock))) {
        Reject();
        return;
    }
    const std::uint8_t* message = data + kHeaderBytes + kCookieBytes;
    UdpPeer* existing = FindPeerByAddress(address, port);
    // A copy of the handshake that made the running session (a duplicate,
    // or a replay) must not cost the player that session.
    if (existing != nullptr && BytesEqual(existing->handshake.data(), message, kHandshakeMessageBytes)) {
        LogHandshakeRefusal(address, port,
                            fmt::format("ignored: it repeats the one that made connection {}'s session",
                                        existing->connectionId));
        return;
    }
    // A replayed handshake derives the keys of the session it once made, so
    // the recorded traffic of that session would open again: each
    // handshake is taken once for as long as its cookie passes.
    ExpireRecentHandshakes();
    // The first bytes of the message serve as the handshake's identity in the replay table, so the
    // table need not keep whole messages.
    HandshakeKey key{};
    std::memcpy(key.data(), message, key.size());
    if (m_recentHandshakeKeys.contains(key)) {
        Reject();
        LogHandshakeRefusal(address, port, "refused: it replays a handshake already used");
        return;
    }
    // Without a minimum age, a client could make the server tear down and rebuild its session as
    // fast as it can send fresh handshakes.
    if (existing != nullptr && m_clock - existing->handshakeTime < kRehandshakeSeconds) {
        Reject();
        LogHandshakeRefusal(address, port,
                            fmt::format("refused: connection {}'s session from there is younger than {:.0f} s",
                                        existing->connectionId, kRehandshakeSeconds));
        return;
    }
    if (m_recentHandshakes.size() >= kMaxRecentHandshakes) {
        Reject();
        LogHandshakeRefusal(address, port, "refused: too many handshakes lately");
        return;
    }
    if (CountOf(m_recentByAddress, address) >= kMaxRecentHandshakesPerAddress) {
        Reject();
        LogHandshakeRefusal(address, port,
                            fmt::format("refused: {} handshakes from this address lately (limit)",
                                        kMaxRecentHandshakesPerAddress));
        return;
    }
    if (CountOf(m_recentBySubnet, SubnetOf(address)) >= kMaxRecentHandshakesPerSubnet) {
        Reject();
        LogHandshakeRefusal(address, port,
                            fmt::format("refused: {} handshakes from this /24 subnet lately (limit)",
                                        kMaxRecentHandshakesPerSubnet));
        return;
    }
    bool full = false;
    // `existing` is passed along so that the peer about to be replaced does not count against its
    // own successor.
    if (const std::string refusal = RoomForHandshake(address, existing, full); !refusal.empty()) {
        Reject();
        if (!full) {
            LogHandshakeRefusal(address, port, refusal);  // a server full of players refuses quietly, as ever
        }
        return;
    }
    SecureSession session;
    if (!AcceptHandshake(session, m_identity, message)) {
        Reject();
        return;
    }
    // Recorded only once the handshake was accepted, so failed ones use up no quota. The key set,
    // the queue and both count tables must change together, because ExpireRecentHandshakes takes
    // one entry back out of all four.
    m_recentHandshakeKeys.insert(key);
    m_recentHandshakes.push_back(RecentHandshake{key, m_clock, address});
    CountUp(m_recentByAddress, address);
    CountUp(m_recentBySubnet, SubnetOf(address));
    if (existing != nullptr) {
        // The id is copied because ClosePeer frees `existing`. The old peer must be gone before
        // AddPeer: FindPeerByAddress returns the first match, and two peers at one address and
        // port would leave one of them unreachable.
        const std::uint32_t old = existing->connectionId;
        Log(LogLevel::Info, "Network", "Peer {} re-handshaked; replacing its session", old);
        ClosePeer(old);
    }
    AddPeer(address, port, session, message);
    // The peer keeps its own copy of the session, so the keys are cleared from the stack here.
    WipeBytes(&session, sizeof session);
}

// Writes at most what m_handshakeLog lets through, so refused handshakes cannot flood the log; the
// next line that passes tells how many were held back. `what` completes the sentence "Handshake
// from <sender> ...".
void UdpTransport::LogHandshakeRefusal(std::uint32_t address, std::uint16_t port, std::string_view what) {
    std::uint64_t suppressed = 0;
    if (!m_handshakeLog.Allow(m_clock, suppressed)) {
        return;
    }
    if (suppressed > 0) {
        Log(LogLevel::Warning, "Network", "Handshake from {} {} ({} more refused or ignored since the last line)",
            UdpSocket::FormatAddress(address, port), what, suppressed);
    } else {
        Log(LogLevel::Warning, "Network", "Handshake from {} {}", UdpSocket::FormatAddress(address, port), what);
    }
}

void UdpTransport::ExpireRecentHandshakes() {
    // Entries are appended in clock order, so the oldest is in front and the loop can stop at the
    // first one still young enough. An entry must not go sooner: while its cookie could still
    // pass, forgetting the key would let the same handshake be replayed.
    while (!m_recentHandshakes.empty() && m_clock - m_recentHandshakes.front().time > kCookieLifetimeSeconds) {
        const RecentHandshake& oldest = m_recentHandshakes.front();
        m_recentHandshakeKeys.erase(oldest.key);
        CountDown(m_recentByAddress, oldest.address);
        CountDown(m_recentBySubnet, SubnetOf(oldest.address));
        m_recentHandshakes.pop_front();
    }
}

// Decides whether one more peer may start joining; an empty string means yes, otherwise it holds
// the reason. Joined peers count only toward m_peerLimit, so players already in the game behind a
// shared address do not use up its places for joining. `full` is set only for the joined limit,
// which the caller does not log.
std::string UdpTransport::RoomForHandshake(std::uint32_t address, const UdpPeer* replaced, bool& full) const {
    std::size_t joined = 0;
    std::size_t halfOpen = 0;
    std::size_t fromAddress = 0;
    std::size_t fromSubnet = 0;
    for (const auto& [id, peer] : m_peers) {
        // Compared by address in memory, so `replaced` must point into m_peers; null matches no
        // peer.
        if (&peer == replaced) {
            continue;
        }
        if (peer.joined) {
            ++joined;
            continue;
        }
        ++halfOpen;
        fromAddress += peer.address == address ? 1 : 0;
        fromSubnet += SubnetOf(peer.address) == SubnetOf(address) ? 1 : 0;
    }
    full = joined >= m_peerLimit;
    if (full) {
        return fmt::format("refused: {} peers joined (limit)", m_peerLimit);
    }
    if (fromAddress >= kMaxHalfOpenPerAddress) {
        return fmt::format("refused: {} peers from this address are still joining (limit)", kMaxHalfOpenPerAddress);
    }
    if (fromSubnet >= kMaxHalfOpenPerSubnet) {
        return fmt::format("refused: {} peers from this /24 subnet are still joining (limit)",
                           kMaxHalfOpenPerSubnet);
    }
    if (halfOpen >= kMaxHalfOpenPeers) {
        return fmt::format("refused: {} peers are still joining (limit)", kMaxHalfOpenPeers);
    }
    return {};
}

// Takes the peer out of the half-open limits and saves it from ExpireHalfOpen. The transport does
// not call this itself: whoever decides that a connection has joined must do so within
// kHalfOpenSeconds of the handshake. An unknown id is ignored.
void UdpTransport::MarkJoined(std::uint32_t connection) {
    if (const auto it = m_peers.find(connection); it != m_peers.end()) {
        it->second.joined = true;
    }
}

std::size_t UdpTransport::GetHalfOpenCount() const {
    return static_cast<std::size_t>(
        std::count_if(m_peers.begin(), m_peers.end(), [](const auto& entry) { return !entry.second.joined; }));
}

void UdpTransport::ExpireHalfOpen() {
    // Ids are gathered first because RemovePeer erases from m_peers, which would break the loop
    // over it.
    std::vector<std::uint32_t> expired;
    for (const auto& [id, peer] : m_peers) {
        if (!peer.joined && m_clock - peer.handshakeTime > kHalfOpenSeconds) {
            expired.push_back(id);
        }
    }
    for (const std::uint32_t id : expired) {
        const UdpPeer& peer = m_peers.at(id);
        std::uint64_t suppressed = 0;
        if (m_halfOpenLog.Allow(m_clock, suppressed)) {
            Log(LogLevel::Warning, "Network", "Peer {} ({}) closed: it did not join within {:.0f} s{}", id,
                UdpSocket::FormatAddress(peer.address, peer.port), kHalfOpenSeconds,
                suppressed > 0 ? fmt::format(" ({} more since the last line)", suppressed) : std::string());
        }
        // Skips the channel statistics line, which has no rate limit, unlike the message above;
        // the disconnection is still queued.
        RemovePeer(id, false);
    }
}

// Marks the peer as alive after a packet that opened with its session key. Clearing the probe
// times ends the back-off of Flush at once, and a later silence starts again from the shortest
// interval.
void UdpTransport::NoteHeard(UdpPeer& peer, std::size_t bytes) {
    peer.lastHeard = m_clock;
    peer.nextProbe = 0.0;
    peer.probeInterval = 0.0;
    peer.bytesReceived += bytes;
}

// A peer without a session is not silent, however long it takes: until the keys exist it has had
// no way to send anything that counts as heard.
bool UdpTransport::IsSilent(const UdpPeer& peer) const {
    return peer.session.established && m_clock - peer.lastHeard > kSilentPeerSeconds;
}

void UdpTransport::HandleClientDatagram(std::uint32_t address, std::uint16_t port, Kind kind,
                                        const std::uint8_t* data, std::size_t size,
                                        std::vector<ReceivedPacket>& out) {
    // The one peer of a client is its server, so datagrams from any other address or port end
    // here.
    UdpPeer* server = FindPeerByAddress(address, port);
    if (server == nullptr) {
        Reject();
        return;
    }
    switch (kind) {
        case Kind::Reply:
            HandleReply(data, size);
            return;
        case Kind::Data: {
            if (!server->session.established ||
                !ReceiveData(*server, data + kHeaderBytes, size - kHeaderBytes, out)) {
                Reject();
                return;
            }
            NoteHeard(*server, size);
            // Stops Update from repeating the handshake: a packet that opens under the session
            // shows that the server has taken it.
            m_serverHeard = true;
            return;
        }
        default:
            Reject();
            return;
    }
}

// Takes the first acceptable reply of an attempt: checks a pinned key, derives the session, keeps
// the cookie and answers with the handshake. m_presentedKey marks that this is done and is set
// only on success, so a failed start leaves the next reply a chance.
void UdpTransport::HandleReply(const std::uint8_t* data, std::size_t size) {
    if (size != kReplyBytes || m_peers.empty()) {
        Reject();
        return;
    }
    std::array<std::uint8_t, kKeyBytes> presented{};
    std::memcpy(presented.data(), data + kHeaderBytes, kKeyBytes);
    if (m_presentedKey) {
        // This attempt already took its server's reply. Nothing authenticates
        // a reply, so any later one (a repeat, or a forgery from anyone who
        // can write the server's address on a datagram) changes nothing:
        // neither the running session nor whether the client gives up.
        if (*m_presentedKey != presented) {
            // A repeat with the same key is expected, as hellos may be sent more than once, and
            // passes without being counted; only a differing key is a rejection.
            Reject();
            std::uint64_t suppressed = 0;
            if (m_replyLog.Allow(m_clock, suppressed)) {
                Log(LogLevel::Warning, "Network", "Ignored a server reply with another key ({}) after the handshake{}",
                    KeyHex(presented),
                    suppressed > 0 ? fmt::format(" ({} more since the last line)", suppressed) : std::string());
            }
        }
        return;
    }
    if (m_pinnedKey && !BytesEqual(presented.data(), m_pinnedKey->data(), kKeyBytes)) {
        // Anyone can send this: the attempt is refused only when no reply
        // with the pinned key follows within the grace (Update).
        Reject();
        // Only the first mismatch sets the key and the time, so further wrong replies cannot push
        // back the end of the grace that Update measures.
        if (!m_mismatchedKey) {
            m_mismatchedKey = presented;
            m_firstMismatchTime = m_clock;
        }
        return;
    }
    UdpPeer& server = m_peers.begin()->second;
    SecureSession session;
    // Fills m_handshakeMessage as well as the session. The message is kept in the member because
    // Update may have to send the very same bytes again.
    if (!BeginHandshake(presented.data(), m_handshakeMessage.data(), session)) {
        Reject();
        return;
    }
    server.session = session;
    server.lastHeard = m_clock;  // the session starts: not silent yet
    WipeBytes(&session, sizeof session);
    m_presentedKey = presented;
    AddressCookie cookie{};
    std::memcpy(cookie.data(), data + kCookieOffset, cookie.size());
    m_cookie = cookie;
    Log(LogLevel::Info, "Network", "Secure session with server {} ({})", BytesToHex(presented.data(), 8),
        m_pinnedKey ? "pinned, authenticated" : "not pinned - unauthenticated");
    // Must be false for Update to repeat the handshake until the server's first data packet
    // arrives.
    m_serverHeard = false;
    SendHandshake();
}

// Sends the cookie followed by the handshake message, the layout HandleHandshake reads. Needs
// m_cookie and a server peer, which its callers ensure. It shares m_lastHelloTime with SendHello,
// so one timer paces whichever of the two is being repeated.
void UdpTransport::SendHandshake() {
    const UdpPeer& server = m_peers.begin()->second;
    std::uint8_t handshake[kHandshakeBytes - kHeaderBytes];
    std::memcpy(handshake, m_cookie->data(), kCookieBytes);
    std::memcpy(handshake + kCookieBytes, m_handshakeMessage.data(), kHandshakeMessageBytes);
    SendControl(server.address, server.port, Kind::Handshake, handshake, sizeof handshake);
    m_lastHelloTime = m_clock;
}

std::uint32_t UdpTransport::PopNewConnection() {
    return PopLastId(m_newConnections);
}

std::uint32_t UdpTransport::PopDisconnection() {
    return PopLastId(m_disconnections);
}

void UdpTransport::Update(double dt) {
    // Advances even while the transport is closed. Every timeout, probe and log limit here is
    // measured on this clock, so a caller that stops calling Update freezes them all.
    m_clock += dt;
    if (!m_open || !m_socket.IsOpen()) {
        return;
    }
    BatchScope batch(*this);
    // Server only: nothing in the transport marks a client's server peer as joined, so a client
    // could lose its own connection to the half-open limit.
    if (m_server) {
        ExpireRecentHandshakes();
        ExpireHalfOpen();
    }
    // QueueRaw rather than the usual path: CommitDatagram would put the datagram through the
    // simulated conditions again and might delay it a second time.
    m_simulated.ReleaseDue(m_clock, [this](const DelayedDatagram& datagram) {
        QueueRaw(datagram.address, datagram.port, datagram.datagram.data(), datagram.datagram.size());
    });
    // Gives up once the grace has passed with no acceptable reply. Setting m_keyMismatchReported
    // logs this once and also ends the repeated hellos below.
    if (!m_server && !m_peers.empty() && m_mismatchedKey && !m_presentedKey && !m_keyMismatchReported &&
        m_clock - m_firstMismatchTime >= kPinnedKeyGraceSeconds) {
        Log(LogLevel::Error, "Network", "Server key {} does not match the pinned key {} - refusing to connect",
            KeyHex(*m_mismatchedKey), KeyHex(*m_pinnedKey));
        m_keyMismatchReported = true;
    }
    if (!m_server && !m_peers.empty()) {
        const UdpPeer& server = m_peers.begin()->second;
        if (!m_keyMismatchReported && m_clock - m_lastHelloTime >= kHelloInterval) {
            // The attempt's state picks what to repeat: without a session the hello, with a
            // session but nothing heard the handshake, and once the server was heard neither.
            if (!server.session.established) {
                SendHello();
            } else if (!m_serverHeard && m_cookie) {
                SendHandshake();  // the same bytes: the server ignores a copy of the one it took
            }
        }
    }
    for (auto& [connection, channel] : m_channels) {
        // A channel is flushed when it has something to send or resend, or when only an
        // acknowledgement is due. Flush must not add or remove channels, since this loop walks the
        // table.
        if (!channel.NeedsFlush(m_clock) && !channel.IsAckDue(m_clock)) {
            continue;
        }
        if (const auto peer = m_peers.find(connection); peer != m_peers.end()) {
            (void)Flush(peer->second, channel);
        }
    }
}

void UdpTransport::SetSimulatedConditions(float loss, float latencyMs, float jitterMs) {
    m_simulated.Set(loss, latencyMs, jitterMs);
    if (m_simulated.IsActive()) {
        // Shows the values read back from m_simulated, which holds loss as a fraction and times in
        // seconds: 0.05 prints as 5.0% and 0.08 as 80 ms.
        Log(LogLevel::Warning, "Network",
            "SIMULATED network conditions on this transport's outbound datagrams: loss {:.1f}%, latency {:.0f} ms "
            "+/- {:.0f} ms",
            m_simulated.GetLoss() * 100.0f, m_simulated.GetLatency() * 1000.0, m_simulated.GetJitter() * 1000.0);
    }
}

std::vector<PeerStats> UdpTransport::GetPeerStats() const {
    std::vector<PeerStats> rows;
    rows.reserve(m_channels.size());
    for (const auto& [connection, channel] : m_channels) {
        rows.push_back(MakePeerStats(connection, channel));
    }
    return rows;  // the channel table is ordered by connection id
}

// Keeps a channel's counts in the totals once it is gone. Call it exactly once, right before
// erasing the channel: leaving it out loses the counts, and calling it twice counts them double.
void UdpTransport::RetireChannel(const ReliableChannel& channel) {
    m_retiredResends += channel.GetResends();
    m_retiredFragmentGroupsDropped += channel.GetFragmentGroupsDropped();
}

std::uint64_t UdpTransport::GetTotalResends() const {
    std::uint64_t total = m_retiredResends;
    for (const auto& [connection, channel] : m_channels) {
        total += channel.GetResends();
    }
    return total;
}

std::uint64_t UdpTransport::GetFragmentGroupsDropped() const {
    std::uint64_t total = m_retiredFragmentGroupsDropped;
    for (const auto& [connection, channel] : m_channels) {
        total += channel.GetFragmentGroupsDropped();
    }
    return total;
}

// Null for an unknown id. The pointer is good only until that peer is removed, so it should not be
// kept across Poll, Update or a Send.
const UdpPeer* UdpTransport::FindPeer(std::uint32_t connection) const {
    const auto it = m_peers.find(connection);
    return it != m_peers.end() ? &it->second : nullptr;
}

const ReliableChannel* UdpTransport::FindChannel(std::uint32_t connection) const {
    const auto it = m_channels.find(connection);
    return it != m_channels.end() ? &it->second : nullptr;
}

// The channel reports times in seconds and the row holds milliseconds, so 0.045 becomes 45.
PeerStats UdpTransport::MakePeerStats(std::uint32_t connection, const ReliableChannel& channel) const {
    PeerStats stats;
    stats.connectionId = connection;
    stats.rttMs = channel.GetRoundTripTime() * 1000.0f;
    stats.resendAfterMs = static_cast<float>(channel.GetResendInterval() * 1000.0);
    stats.resends = channel.GetResends();
    stats.unacked = channel.GetUnackedReliableCount();
    stats.duplicates = channel.GetDuplicatesReceived();
    return stats;
}

// Sends what the channel has due, and at least one packet even when only an acknowledgement waits.
// The result is that of the last packet, or false when a silent peer's next probe is not due yet.
bool UdpTransport::Flush(UdpPeer& peer, ReliableChannel& channel) {
    NetProfileScope zone(NetZone::Flush);
    if (IsSilent(peer)) {
        // A peer that answers nothing is sent one packet now and then (its
        // oldest due messages and the acknowledgements), ever further apart,
        // instead of every resend round of everything it has not taken.
        if (m_clock < peer.nextProbe) {
            return false;
        }
        // The wait doubles with each probe up to a ceiling: with a first interval of 1 s and a
        // ceiling of 10 s, the waits would be 1, 2, 4, 8, 10, 10. NoteHeard resets both times, so
        // the first probe of a new silence leaves at once.
        peer.probeInterval = peer.probeInterval <= 0.0 ? kFirstProbeInterval
                                                       : std::min(peer.probeInterval * 2.0, kMaxProbeInterval);
        peer.nextProbe = m_clock + peer.probeInterval;
        return SendChannelPacket(peer, channel);
    }
    bool sent = false;
    std::size_t built = 0;
    do {
        sent = SendChannelPacket(peer, channel);
        // The cap keeps one peer with a long backlog from filling a whole frame's sending; the
        // rest goes with the next flush.
        ++built;
    } while (sent && built < kMaxFlushPackets && channel.NeedsFlush(m_clock));
    return sent;
}

// Builds one packet from the channel and seals it into an outgoing slot. True means that it was
// committed, not that the system has sent it.
bool UdpTransport::SendChannelPacket(UdpPeer& peer, ReliableChannel& channel) {
    // The packet's size is known only after it is built, so a slot is reserved for the largest one
    // and cut down afterwards.
    const std::size_t largest = kSealedOverhead + channel.GetMaxPacketSize();
    std::uint8_t* body = nullptr;
    if (peer.session.established && kHeaderBytes + largest <= kMaxDatagram) {
        body = BeginDatagram(peer.address, peer.port, Kind::Data, largest);
    }
    if (body == nullptr) {
        // The channel counts the packet as sent whether or not it leaves.
        {
            NetProfileScope build(NetZone::BuildPacket);
            // Reached when there is no session yet or no slot could be had. Without a session,
            // SendData returns false for the packet, and the channel's own resends have to bring
            // reliable messages back.
            channel.BuildPacketInto(m_clock, m_packetBuffer);
        }
        return SendData(peer, m_packetBuffer);
    }
    // The packet is built where its sealed bytes go and sealed in place, or,
    // when it carries one queued piece alone, sealed from that piece's
    // buffer: either way no byte of it is copied before the cipher reads it.
    std::uint8_t* packet = body + kSealedOverhead;
    const std::uint8_t* bytes = packet;
    std::size_t size = 0;
    {
        NetProfileScope build(NetZone::BuildPacket);
        // May point `bytes` at a queued piece's own buffer instead of `packet`, so the sealing
        // below has to read from `bytes`.
        size = channel.BuildPacketInto(m_clock, packet, bytes);
    }
    NetProfileScope zone(NetZone::SendData);
    AddNetProfileBytes(NetZone::SendData, size);
    // The last slot is the one BeginDatagram just handed out; no other datagram may be begun in
    // between. With a largest packet of 1000 bytes and one of 40 built, the size drops by 960. It
    // must be set before CommitDatagram, which copies or sends exactly this many bytes.
    m_outgoing[m_outgoingCount - 1].size = kHeaderBytes + kSealedOverhead + size;
    peer.bytesSent += kHeaderBytes + kSealedOverhead + size;
    {
        NetProfileScope seal(NetZone::Seal);
        peer.session.SealInto(bytes, size, body);
    }
    CommitDatagram();
    return true;
}

// Seals a packet that is already built into a slot of exactly the needed size. An empty packet or
// a peer without a session yields false and takes no slot.
bool UdpTransport::SendData(UdpPeer& peer, const std::vector<std::uint8_t>& packet) {
    NetProfileScope zone(NetZone::SendData);
    AddNetProfileBytes(NetZone::SendData, packet.size());
    if (packet.empty() || !peer.session.established) {
        return false;
    }
    std::uint8_t* body = BeginDatagram(peer.address, peer.port, Kind::Data, kSealedOverhead + packet.size());
    if (body == nullptr) {
        return false;
    }
    {
        NetProfileScope seal(NetZone::Seal);
        peer.session.SealInto(packet.data(), packet.size(), body);
    }
    peer.bytesSent += kHeaderBytes + kSealedOverhead + packet.size();
    CommitDatagram();
    return true;
}

// Sends a message of the connection setup, which goes out unsealed because no session exists yet
// that could protect it.
bool UdpTransport::SendControl(std::uint32_t address, std::uint16_t port, Kind kind, const std::uint8_t* body,
                               std::size_t size) {
    std::uint8_t* out = BeginDatagram(address, port, kind, size);
    if (out == nullptr) {
        return false;
    }
    // memcpy must not be given a null pointer even for zero bytes, so a message without a body
    // skips it.
    if (size > 0) {
        std::memcpy(out, body, size);
    }
    CommitDatagram();
    return true;
}

// Reserves the next slot, writes the header and returns where the body goes; null when the socket
// is closed or the datagram would be too long. A slot counts as queued from here on, so each
// success must be followed by filling the body and calling CommitDatagram, before another datagram
// is begun.
std::uint8_t* UdpTransport::BeginDatagram(std::uint32_t address, std::uint16_t port, Kind kind,
                                          std::size_t bodySize) {
    if (!m_socket.IsOpen()) {
        return nullptr;
    }
    const std::size_t total = kHeaderBytes + bodySize;
    if (total > kMaxDatagram) {
        Log(LogLevel::Error, "Network", "Refusing to send a {}-byte datagram (max {})", total, kMaxDatagram);
        return nullptr;
    }
    // Slots are reused: m_outgoingCount says how many are in use, while m_outgoing keeps its size
    // after a submission. It grows only when more datagrams wait at once than ever before.
    if (m_outgoingCount == m_outgoing.size()) {
        m_outgoing.emplace_back();
    }
    OutgoingSlot& slot = m_outgoing[m_outgoingCount++];
    slot.address = address;
    slot.port = port;
    slot.size = total;
    std::memcpy(slot.bytes.data(), kMagic, sizeof kMagic);
    slot.bytes[4] = kVersion;
    slot.bytes[5] = static_cast<std::uint8_t>(kind);
    return slot.bytes.data() + kHeaderBytes;
}

// Finishes the datagram in the last slot. Simulated conditions get their own copy, because a held
// datagram outlives the slot, which is reused as soon as it is given back.
void UdpTransport::CommitDatagram() {
    if (m_simulated.IsActive()) {
        OutgoingSlot& slot = m_outgoing[m_outgoingCount - 1];
        std::vector<std::uint8_t> datagram(slot.bytes.begin(), slot.bytes.begin() + static_cast<std::ptrdiff_t>(slot.size));
        if (m_simulated.Apply(m_clock, slot.address, slot.port, datagram) != SimulatedConditions::Verdict::SendNow) {
            --m_outgoingCount;  // dropped, or held until its due time
            return;
        }
    }
    SubmitUnlessBatched();
}

void UdpTransport::SubmitUnlessBatched() {
    // Even inside a batch the queue is sent at this limit, so a long batch cannot hold an
    // unbounded number of datagrams.
    if (m_batchDepth == 0 || m_outgoingCount >= kMaxHeldDatagrams) {
        (void)SubmitOutgoing();
    }
}

// Queues a complete datagram, header included, that has already been through the simulated
// conditions. It does not submit on its own below the limit, so the caller must have a batch open,
// as Update does, or call SubmitOutgoing, as Disconnect does.
void UdpTransport::QueueRaw(std::uint32_t address, std::uint16_t port, const std::uint8_t* datagram,
                            std::size_t size) {
    if (m_outgoingCount == m_outgoing.size()) {
        m_outgoing.emplace_back();
    }
    OutgoingSlot& slot = m_outgoing[m_outgoingCount++];
    slot.address = address;
    slot.port = port;
    slot.size = std::min(size, kMaxDatagram);
    std::memcpy(slot.bytes.data(), datagram, slot.size);
    if (m_outgoingCount >= kMaxHeldDatagrams) {
        (void)SubmitOutgoing();
    }
}

// Sends all queued slots, whatever the batch depth, and empties the queue. The result is that of
// the last datagram only; earlier failures show in m_sendFailures and m_lastOsError.
bool UdpTransport::SubmitOutgoing() {
    if (m_outgoingCount == 0) {
        return true;
    }
    NetProfileScope zone(NetZone::SendTo);
    OutgoingDatagram list[64];
    bool lastOk = true;
    // Works in groups that fit the list on the stack: 150 datagrams go as 64, 64 and 22.
    for (std::size_t first = 0; first < m_outgoingCount; first += std::size(list)) {
        const std::size_t count = std::min(std::size(list), m_outgoingCount - first);
        for (std::size_t i = 0; i < count; ++i) {
            const OutgoingSlot& slot = m_outgoing[first + i];
            // The list only points at the bytes in the slots, so no slot may be reused before
            // SendBatch returns; the count is reset after the loop for that reason.
            list[i] = OutgoingDatagram{slot.address, slot.port, slot.bytes.data(), slot.size};
        }
        m_socket.SendBatch(list, count, [&](std::size_t index, int error) {
            // Overwritten for every datagram, so a success after a failure makes the result true
            // again.
            lastOk = error == 0;
            if (lastOk) {
                AddNetProfileBytes(NetZone::SendTo, list[index].size);
                ++m_datagramsSent;
                return;
            }
            m_lastOsError = error;
            if (m_sendFailures++ == 0) {
                Log(LogLevel::Warning, "Network",
                    "sendto failed (OS error {}); that datagram is dropped. Further failures are only counted "
                    "(net.status sendFailures)",
                    error);
            }
        });
    }
    m_outgoingCount = 0;
    return lastOk;
}

// Coalescing is tried first because its result decides the buffer size, and the socket asks for
// that order too.
void UdpTransport::PrepareReceiveBuffers() {
    // With coalescing a buffer may hold a run of datagrams one peer sent together.
    m_socket.PrepareHeldReceive(m_socket.EnableReceiveCoalescing() ? UdpSocket::kCoalescedBytes : kMaxDatagram);
}

void UdpTransport::SendHello() {
    if (m_peers.empty()) {
        return;
    }
    const UdpPeer& server = m_peers.begin()->second;
    // All zeros, there only to bring the hello up to the size below which the server does not
    // answer.
    const std::uint8_t padding[kHelloBytes - kHeaderBytes] = {};
    SendControl(server.address, server.port, Kind::Hello, padding, sizeof padding);
    m_lastHelloTime = m_clock;
}

// Registers a client whose handshake was accepted, under a new id, and queues the id for
// PopNewConnection. The new peer is still half-open until MarkJoined is called.
void UdpTransport::AddPeer(std::uint32_t address, std::uint16_t port, const SecureSession& session,
                           const std::uint8_t* handshake) {
    UdpPeer peer;
    peer.address = address;
    peer.port = port;
    peer.connectionId = m_nextConnectionId++;
    peer.session = session;
    // Kept so that HandleHandshake can recognise a late copy of this message and leave the session
    // alone.
    std::memcpy(peer.handshake.data(), handshake, peer.handshake.size());
    peer.handshakeTime = m_clock;
    peer.lastHeard = m_clock;
    const std::uint32_t id = peer.connectionId;
    m_peers.emplace(id, std::move(peer));
    // GetChannel would return an entry already present, so any left under this id goes first: a
    // new session must not start with another one's sequence state.
    m_channels.erase(id);
    (void)GetChannel(id);
    m_newConnections.push_back(id);
    Log(LogLevel::Info, "Network", "New UDP peer: connection {} (secure session established)", id);
}

// Hands each message a channel delivers to the poll's list.
struct UdpTransport::Deliver {
    UdpTransport& transport;
    std::uint32_t connection;
    std::vector<ReceivedPacket>& out;
    void operator()(const std::uint8_t* data, std::size_t size) {
        // Copied, because `data` may lie in m_openedPacket, which the next packet overwrites.
        out.push_back(ReceivedPacket{connection, transport.TakeMessageBuffer(data, size)});
    }
    // A message the channel assembled (or had written) in a buffer of its
    // own is handed on in that buffer; a spare one takes its place.
    void operator()(std::vector<std::uint8_t>& bytes) {
        // Without a spare this is an empty vector, and the channel's buffer simply grows again
        // when it is next used.
        std::vector<std::uint8_t> next = transport.TakeSpareMessage();
        out.push_back(ReceivedPacket{connection, std::move(bytes)});
        bytes = std::move(next);
    }
};

// Opens a sealed packet and passes its contents to the peer's channel. False means that it did not
// open; the channel has then taken nothing from it and the caller counts a rejection.
bool UdpTransport::ReceiveData(UdpPeer& peer, const std::uint8_t* body, std::size_t size,
                               std::vector<ReceivedPacket>& out) {
    if (size < kSealedOverhead + ReliableChannel::kLeadBytes) {
        // Too short to carry a message (an acknowledgement alone): opened whole.
        bool opened = false;
        {
            NetProfileScope zone(NetZone::Open);
            opened = peer.session.Open(body, size, m_openedPacket);
        }
        if (opened) {
            ChannelReceive(peer, m_openedPacket, out);
        }
        return opened;
    }
    // A packet that carries just the next reliable message, whole, is
    // decrypted with that message straight into the buffer delivered; any
    // other into m_openedPacket, for the channel to read as usual.
    struct Placer final : OpenedRestPlacer {
        UdpTransport& transport;
        UdpPeer& peer;
        ReliableChannel* channel = nullptr;
        bool whole = false;
        std::vector<std::uint8_t> message;
        Placer(UdpTransport& owner, UdpPeer& from) : transport(owner), peer(from) {}
        std::uint8_t* PlaceRest(const std::uint8_t* lead, std::size_t leadSize, std::size_t restSize) override {
            channel = &transport.ChannelOf(peer);
            // Only asks the channel; its state changes after the whole packet has opened, in
            // ReceiveNextWhole or ChannelReceive.
            whole = channel->IsNextWholeMessage(lead, leadSize + restSize);
            if (whole) {
                message = transport.TakeSpareMessage();
                message.resize(restSize);
                return message.data();
            }
            std::vector<std::uint8_t>& packet = transport.m_openedPacket;
            // The lead is put back in front of the rest, so the channel sees one unbroken packet,
            // just as Open would have left it.
            packet.resize(leadSize + restSize);
            std::memcpy(packet.data(), lead, leadSize);
            return packet.data() + leadSize;
        }
    };
    Placer placer(*this, peer);
    std::uint8_t lead[ReliableChannel::kLeadBytes];
    bool opened = false;
    {
        NetProfileScope zone(NetZone::Open);
        opened = peer.session.OpenSplit(body, size, lead, sizeof lead, placer);
    }
    if (!opened) {
        return false;
    }
    if (!placer.whole) {
        ChannelReceive(peer, m_openedPacket, out);
        return true;
    }
    NetProfileScope zone(NetZone::ChannelRecv);
    Deliver deliver{*this, peer.connectionId, out};
    placer.channel->ReceiveNextWhole(lead, placer.message, m_clock, deliver);
    // Delivery moved the message out and left a spare in its place. When there was none, the
    // vector has no storage, and recycling it would waste one of the limited places.
    if (placer.message.capacity() > 0) {
        RecycleMessageBuffer(std::move(placer.message));  // the spare the delivery left
    }
    return true;
}

void UdpTransport::ChannelReceive(UdpPeer& peer, const std::vector<std::uint8_t>& packet,
                                  std::vector<ReceivedPacket>& out) {
    NetProfileScope zone(NetZone::ChannelRecv);
    Deliver deliver{*this, peer.connectionId, out};
    ChannelOf(peer).ReceiveInto(packet.data(), packet.size(), m_clock, deliver);
}

// Takes the spare returned last, or an empty vector when there is none. The buffer may still hold
// an old message, so callers resize or overwrite it before use.
std::vector<std::uint8_t> UdpTransport::TakeSpareMessage() {
    std::vector<std::uint8_t> bytes;
    if (!m_spareMessages.empty()) {
        bytes = std::move(m_spareMessages.back());
        m_spareMessages.pop_back();
        // Moving a vector keeps its capacity, so this takes off the same amount that
        // RecycleMessageBuffer added.
        m_spareMessageBytes -= bytes.capacity();
    }
    return bytes;
}

std::vector<std::uint8_t> UdpTransport::TakeMessageBuffer(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> bytes = TakeSpareMessage();
    bytes.assign(data, data + size);
    return bytes;
}

void UdpTransport::RecycleMessageBuffer(std::vector<std::uint8_t>&& bytes) {
    // Two limits hold, on the number of spares and on their total capacity, so a few huge messages
    // cannot pin much memory. The subtraction cannot wrap, as the total never passes its limit:
    // with a limit of 1000 and 900 held, a buffer of 100 fits and one of 101 does not. A buffer
    // not kept stays with the caller, who frees it.
    if (m_spareMessages.size() < kMaxSpareMessages &&
        bytes.capacity() <= kMaxSpareMessageBytes - m_spareMessageBytes) {
        m_spareMessageBytes += bytes.capacity();
        m_spareMessages.push_back(std::move(bytes));
    }
}

// Remembers the channel in the peer, which saves a table lookup for every packet. The pointer
// holds because RemovePeer and Disconnect drop a peer and its channel together; code that erases a
// channel alone would leave it dangling.
ReliableChannel& UdpTransport::ChannelOf(UdpPeer& peer) {
    if (peer.channel == nullptr) {
        peer.channel = &GetChannel(peer.connectionId);
    }
    return *peer.channel;
}

// Creates the channel on first use. The packet size is set only then, since it belongs to the
// transport's datagram limit and does not change while the channel lives.
ReliableChannel& UdpTransport::GetChannel(std::uint32_t connection) {
    const auto [it, created] = m_channels.try_emplace(connection);
    if (created) {
        it->second.SetMaxPacketSize(kChannelPacketBytes);
    }
    return it->second;
}

// Goes through all peers, so its cost grows with their number for each data packet received.
// Address and port must both match, which keeps apart two players behind one shared address.
UdpPeer* UdpTransport::FindPeerByAddress(std::uint32_t address, std::uint16_t port) {
    for (auto& [id, peer] : m_peers) {
        if (peer.address == address && peer.port == port) {
            return &peer;
        }
    }
    return nullptr;
}

}  // namespace kavo::net
