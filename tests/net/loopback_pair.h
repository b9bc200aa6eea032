#pragma once

// Two UDP transports talking over loopback inside one test process.

#include <arpa/inet.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/net/transport/udp_transport.h"

namespace kavo::net::loopback {

using Bytes = std::vector<std::uint8_t>;

inline const std::uint32_t kLoopback = htonl(INADDR_LOOPBACK);

struct LoopbackPair {
    ServerIdentity identity = ServerIdentity::Generate();
    UdpTransport server;
    UdpTransport client;
    std::vector<ReceivedPacket> atServer;
    std::vector<ReceivedPacket> atClient;
    std::uint16_t port = 0;

    /// Listens on a free port and starts the client connecting.
    bool Start(bool pin = false) {
        server.SetServerIdentity(identity);
        if (!server.Listen(0)) {
            return false;
        }
        port = server.GetLocalPort();
        if (pin) {
            client.SetPinnedServerKey(identity.publicKey);
        }
        return client.Connect("127.0.0.1", port);
    }

    /// One turn of both transports with `dt` seconds on their clocks.
    void Step(double dt = 0.01) {
        server.Update(dt);
        client.Update(dt);
        for (ReceivedPacket& p : server.Poll()) {
            atServer.push_back(std::move(p));
        }
        for (ReceivedPacket& p : client.Poll()) {
            atClient.push_back(std::move(p));
        }
    }

    /// Steps until `done` holds; false when it never does.
    bool RunUntil(const std::function<bool()>& done, int maxSteps = 1000, double dt = 0.01) {
        for (int i = 0; i < maxSteps; ++i) {
            if (done()) {
                return true;
            }
            Step(dt);
        }
        return done();
    }

    [[nodiscard]] bool ClientEstablished() const {
        const UdpPeer* peer = client.FindPeer(1);
        return peer != nullptr && peer->session.established;
    }

    /// Steps until the server has a peer and hands out its id; the peer
    /// joins, as a network manager lets it when its Connect arrives.
    std::uint32_t Connect() {
        std::uint32_t id = kNoConnection;
        RunUntil([&] {
            if (id == kNoConnection) {
                id = server.PopNewConnection();
            }
            return id != kNoConnection && ClientEstablished();
        });
        server.MarkJoined(id);
        return id;
    }
};

/// The messages' bytes, in arrival order.
inline std::vector<Bytes> Payloads(const std::vector<ReceivedPacket>& packets) {
    std::vector<Bytes> out;
    for (const ReceivedPacket& p : packets) {
        out.push_back(p.data);
    }
    return out;
}

}  // namespace kavo::net::loopback
