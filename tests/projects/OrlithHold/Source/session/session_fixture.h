#pragma once

#include <cstdint>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine/physics/physics_world.h"
#include "projects/OrlithHold/Source/rules/arena_loader.h"
#include "projects/OrlithHold/Source/rules/match.h"
#include "projects/OrlithHold/Source/session/session_network.h"
#include "tests/projects/OrlithHold/orlith_test_support.h"

namespace orlith::test {

/// The arena the game ships (three orliths, four spawns a team), parsed
/// from the source tree.
inline ArenaDef ShippedArena() {
    std::ifstream file(SourceRoot() + "/projects/OrlithHold/Data/arena.json");
    std::stringstream text;
    text << file.rdbuf();
    ArenaDef arena;
    std::string error;
    EXPECT_TRUE(ParseArena(arena, text.str(), error)) << error;
    return arena;
}

/// A match of the game's eight units (four a team, all bots) on the
/// shipped arena in a physics world of its own.
struct EightUnitMatch {
    EightUnitMatch() {
        EXPECT_TRUE(physics.Init({}));
        EXPECT_TRUE(match.Init(arena, &physics, MatchTuning{}));
        const char* names[] = {"Blaze", "Ash", "Cinder", "Flint", "Brook", "Mist", "Rill", "Wren"};
        for (int i = 0; i < 8; ++i) {
            (void)match.AddUnit(names[i], i < 4 ? 0 : 1);
        }
        match.Reset();
    }
    ~EightUnitMatch() { match.ClearPhysics(); }

    ArenaDef arena = ShippedArena();
    kavo::physics::PhysicsWorld physics;
    Match match;
};

/// A network in memory: what the session sends is recorded, links are set
/// by the test, and the test hands messages to the session's handler.
class FakeSessionNetwork final : public SessionNetwork {
public:
    struct Sent {
        std::uint32_t connection = 0;  // 0 for a broadcast
        kavo::net::NetMessage message;
        bool reliable = false;
    };

    void SetGameHandler(GameHandler h) override { handler = std::move(h); }
    void SendTo(std::uint32_t connection, const kavo::net::NetMessage& message, bool reliable) override {
        sent.push_back({connection, message, reliable});
    }
    void Broadcast(const kavo::net::NetMessage& message, bool reliable) override {
        sent.push_back({0, message, reliable});
    }
    [[nodiscard]] Link GetLink(std::uint32_t connection) const override {
        for (const auto& [id, link] : links) {
            if (id == connection) {
                return link;
            }
        }
        return Link::Gone;
    }
    [[nodiscard]] std::vector<std::uint32_t> GetConnectedIds() const override {
        std::vector<std::uint32_t> ids;
        for (const auto& [id, link] : links) {
            if (link == Link::Connected) {
                ids.push_back(id);
            }
        }
        return ids;
    }
    [[nodiscard]] bool IsRunning() const override { return running; }
    [[nodiscard]] std::uint32_t GetServerConnection() const override { return 1; }
    [[nodiscard]] std::uint32_t GetSessionGeneration() const override { return generation; }

    /// Delivers a message as if connection `from` had sent it.
    void Deliver(std::uint32_t from, const kavo::net::NetMessage& message) {
        ASSERT_TRUE(handler);
        handler(from, message);
    }
    /// The game message ids of what was sent, in order.
    [[nodiscard]] std::vector<std::uint8_t> SentIds() const {
        std::vector<std::uint8_t> ids;
        for (const Sent& s : sent) {
            ids.push_back(s.message.payload.empty() ? 0 : s.message.payload[0]);
        }
        return ids;
    }
    /// The sent messages of one game id.
    [[nodiscard]] std::vector<Sent> SentOf(std::uint8_t id) const {
        std::vector<Sent> out;
        for (const Sent& s : sent) {
            if (!s.message.payload.empty() && s.message.payload[0] == id) {
                out.push_back(s);
            }
        }
        return out;
    }

    GameHandler handler;
    std::vector<Sent> sent;
    std::vector<std::pair<std::uint32_t, Link>> links;
    bool running = true;
    std::uint32_t generation = 1;
};

}  // namespace orlith::test
