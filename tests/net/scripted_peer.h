#pragma once

// A client of the encrypted UDP transport written out by hand, for tests that
// need a peer the engine's own transport would never be: one that says hello,
// hands in its handshake and then sends channel packets of its choosing while
// acknowledging nothing, or that replays datagrams it recorded.

#include <arpa/inet.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "engine/net/security/address_cookie.h"
#include "engine/net/security/handshake.h"
#include "engine/net/security/secure_session.h"
#include "engine/net/transport/udp_socket.h"

namespace kavo::net::scripted {

using Bytes = std::vector<std::uint8_t>;

inline const std::uint32_t kLoopbackAddress = htonl(INADDR_LOOPBACK);

/// A datagram of the transport's format: "KAVO", version 2, the kind, the body.
inline Bytes Frame(std::uint8_t kind, const Bytes& body) {
    Bytes datagram = {'K', 'A', 'V', 'O', 2, kind};
    datagram.insert(datagram.end(), body.begin(), body.end());
    return datagram;
}

/// One message entry of a channel packet.
struct Entry {
    bool reliable = false;
    std::uint16_t id = 0;
    Bytes bytes;
};

/// A channel packet that acknowledges nothing (ack 0, no ack bits).
inline Bytes ChannelPacket(std::uint16_t sequence, const std::vector<Entry>& entries) {
    Bytes packet(10, 0);
    std::memcpy(&packet[0], &sequence, 2);
    const auto count = static_cast<std::uint16_t>(entries.size());
    std::memcpy(&packet[8], &count, 2);
    for (const Entry& entry : entries) {
        packet.push_back(entry.reliable ? 1 : 0);
        const auto length = static_cast<std::uint16_t>(entry.bytes.size());
        packet.resize(packet.size() + 4);
        std::memcpy(&packet[packet.size() - 4], &entry.id, 2);
        std::memcpy(&packet[packet.size() - 2], &length, 2);
        packet.insert(packet.end(), entry.bytes.begin(), entry.bytes.end());
    }
    return packet;
}

/// 127.a.b.c in network byte order: the whole 127/8 block is loopback, so a
/// test can stand for peers on many addresses and networks.
inline std::uint32_t LoopbackAddress(std::uint8_t a, std::uint8_t b, std::uint8_t c) {
    return htonl((127u << 24) | (std::uint32_t{a} << 16) | (std::uint32_t{b} << 8) | c);
}

/// A bare socket on loopback that speaks the transport's datagrams by hand.
struct ScriptedPeer {
    UdpSocket socket;
    std::uint16_t port = 0;        // its own
    std::uint16_t serverPort = 0;
    SecureSession session;
    Bytes handshake;               // the handshake datagram it sent last
    std::uint16_t sequence = 0;    // of its next channel packet
    std::uint16_t nextReliable = 0;
    std::vector<Bytes> sent;       // every datagram it sent, in order

    /// `address`: the loopback address to send from (network byte order;
    /// 0: the system's choice, 127.0.0.1).
    explicit ScriptedPeer(std::uint16_t server, std::uint32_t address = 0) : serverPort(server) {
        if (socket.Open() && socket.Bind(0, address)) {
            port = socket.LocalPort().value_or(0);
        }
    }

    void Send(const Bytes& datagram) {
        int error = 0;
        (void)socket.SendTo(kLoopbackAddress, serverPort, datagram.data(), datagram.size(), error);
        sent.push_back(datagram);
    }

    /// Hello, then the reply's cookie and a fresh key exchange as its
    /// handshake. `pump` runs between looks at the socket (an in-process
    /// server polls there). False when no reply came within the time.
    bool Handshake(const std::function<void()>& pump = {}, double timeoutSeconds = 10.0) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
        auto nextHello = std::chrono::steady_clock::now();
        std::uint8_t buffer[2048];
        while (std::chrono::steady_clock::now() < deadline) {
            if (std::chrono::steady_clock::now() >= nextHello) {
                Send(Frame(1, Bytes(64, 0)));
                nextHello += std::chrono::milliseconds(250);
            }
            if (pump) {
                pump();
            }
            while (const auto info = socket.Receive(buffer, sizeof buffer)) {
                if (info->size != 54 || buffer[5] != 2) {
                    continue;
                }
                std::uint8_t message[kHandshakeMessageBytes];
                if (!BeginHandshake(buffer + 6, message, session)) {
                    return false;
                }
                Bytes body(buffer + 38, buffer + 54);
                body.insert(body.end(), message, message + sizeof message);
                handshake = Frame(3, body);
                Send(handshake);
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }

    /// One sealed channel packet holding `messages`, reliable ones under the
    /// next ids; acknowledges nothing the server sent.
    void SendMessages(const std::vector<Bytes>& messages, bool reliable) {
        std::vector<Entry> entries;
        for (const Bytes& message : messages) {
            entries.push_back(Entry{reliable, reliable ? nextReliable++ : std::uint16_t{0}, message});
        }
        Send(Frame(4, session.Seal(ChannelPacket(sequence++, entries))));
    }

    /// Reads and drops every datagram waiting; how many there were.
    std::size_t Drain() {
        std::size_t count = 0;
        std::uint8_t buffer[2048];
        while (socket.Receive(buffer, sizeof buffer)) {
            ++count;
        }
        return count;
    }
};

}  // namespace kavo::net::scripted
