#pragma once

// A transport that records what a network manager does with it and hands it
// scripted peers and messages.

#include <string_view>
#include <utility>
#include <vector>

#include "engine/net/transport/transport.h"

namespace kavo::net::fake {

using Bytes = std::vector<std::uint8_t>;

class FakeTransport final : public ITransport {
public:
    struct Sent {
        std::uint32_t connection = 0;
        Bytes data;
        bool reliable = false;
        int batchDepth = 0;  // send batches open when it was sent
    };

    bool listenResult = true;
    bool connectResult = true;
    bool refusedServer = false;  // what HasRefusedServer reports
    int listens = 0;
    int connects = 0;
    int disconnects = 0;
    int updates = 0;
    int batchDepth = 0;  // send batches open now
    int batchesEnded = 0;  // outermost batches ended
    std::vector<Sent> sent;
    std::vector<std::uint32_t> closed;
    std::vector<ReceivedPacket> inbox;             // handed out by the next Poll
    std::vector<std::uint32_t> newConnections;     // popped newest first
    std::vector<std::uint32_t> disconnections;     // popped newest first

    bool Listen(std::uint16_t) override {
        ++listens;
        return listenResult;
    }
    bool Connect(std::string_view, std::uint16_t) override {
        ++connects;
        return connectResult;
    }
    void Disconnect() override { ++disconnects; }
    void ClosePeer(std::uint32_t connection) override {
        closed.push_back(connection);
        disconnections.push_back(connection);
    }
    bool Send(std::uint32_t connection, const std::uint8_t* data, std::size_t length, bool reliable) override {
        sent.push_back(Sent{connection, Bytes(data, data + length), reliable, batchDepth});
        return true;
    }
    void BeginSendBatch() override { ++batchDepth; }
    void EndSendBatch() override {
        if (batchDepth > 0 && --batchDepth == 0) {
            ++batchesEnded;
        }
    }
    std::vector<ReceivedPacket> Poll() override { return std::exchange(inbox, {}); }
    std::uint32_t PopNewConnection() override { return Pop(newConnections); }
    std::uint32_t PopDisconnection() override { return Pop(disconnections); }
    void Update(double) override { ++updates; }
    std::string_view GetName() const override { return "fake"; }
    bool HasRefusedServer() const override { return refusedServer; }

    /// Queues a message from a peer for the next Poll.
    void Deliver(std::uint32_t connection, Bytes bytes) { inbox.push_back(ReceivedPacket{connection, std::move(bytes)}); }
    /// What was sent to one connection, in order.
    std::vector<Bytes> SentTo(std::uint32_t connection) const {
        std::vector<Bytes> out;
        for (const Sent& s : sent) {
            if (s.connection == connection) {
                out.push_back(s.data);
            }
        }
        return out;
    }

private:
    static std::uint32_t Pop(std::vector<std::uint32_t>& ids) {
        if (ids.empty()) {
            return kNoConnection;
        }
        const std::uint32_t id = ids.back();
        ids.pop_back();
        return id;
    }
};

}  // namespace kavo::net::fake
