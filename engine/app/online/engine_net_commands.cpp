// The console commands of a networked engine: net.status, net.profile and
// net.reptest, registered by the network start-up.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "engine/app/engine.h"
#include "engine/core/components/identity_components.h"
#include "engine/core/components/transform.h"
#include "engine/core/console/console_args.h"
#include "engine/core/console/console_system.h"
#include "engine/core/ecs/world.h"
#include "engine/net/security/crypto.h"
#include "engine/net/net_profiler.h"
#include "engine/net/network_manager.h"
#include "engine/net/replication/replication_manager.h"
#include "engine/net/transport/udp_transport.h"

namespace kavo::app {

namespace {

// A test spawn larger than this is refused rather than filling memory.
constexpr long long kMaxNetRepTestCount = 100000;

const char* RoleName(net::NetRole role) {
    switch (role) {
        case net::NetRole::Server:
            return "server";
        case net::NetRole::Client:
            return "client";
        default:
            return "none";
    }
}

// printf-style text cut to `limit` characters.
template <typename... Args>
std::string Printf(std::size_t limit, const char* format, Args... args) {
    char text[256];
    // The size passed to snprintf includes the terminating zero, hence limit + 1: a limit of 127
    // keeps 127 characters. The buffer caps larger limits at 255.
    const int written = std::snprintf(text, std::min(sizeof text, limit + 1), format, args...);
    // A negative result is a formatting error and gives an empty string. A result above the limit
    // only means the text was cut, and it is still terminated.
    return written < 0 ? std::string() : std::string(text);
}

// Each piece begins with a space, so the result can be appended straight after the transport's
// name.
std::string TransportStatus(const net::UdpTransport& transport, bool server) {
    std::string reply = " encrypted=yes";
    // A server shows its own public key. A client shows the key that the server presented and
    // whether it was pinned, or no key at all while none has been presented.
    if (server) {
        reply += " serverKey=" + transport.GetServerIdentity().PublicKeyHex();
    } else if (const auto& key = transport.GetPresentedServerKey()) {
        reply += " serverKey=" + net::BytesToHex(key->data(), key->size()) +
                 (transport.HasPinnedServerKey() ? " (pinned)" : " (unpinned)");
    }
    reply += " rejectedDatagrams=" + std::to_string(transport.GetRejectedDatagrams());
    // Sent comes first, then received: "datagrams=12/9".
    reply += " datagrams=" + std::to_string(transport.GetDatagramsSent()) + "/" +
             std::to_string(transport.GetDatagramsReceived());
    reply += " sendFailures=" + std::to_string(transport.GetSendFailures());
    // The OS error is left out until a send has failed, since it would otherwise explain nothing.
    if (transport.GetSendFailures() != 0) {
        reply += " (last OS error " + std::to_string(transport.GetLastOsError()) + ")";
    }
    reply += " fragmentGroupsDropped=" + std::to_string(transport.GetFragmentGroupsDropped());
    reply += " resends=" + std::to_string(transport.GetTotalResends());
    // Appears only under simulated conditions, so that artificial losses are not mistaken for real
    // ones.
    if (transport.HasSimulatedConditions()) {
        reply += " SIMULATED(dropped=" + std::to_string(transport.GetSimulatedDrops()) +
                 " held=" + std::to_string(transport.HeldDatagramCount()) + ")";
    }
    return reply;
}

}  // namespace

// Builds one line of key=value pairs, then indented lines for replication, each connection and
// each transport channel. It only reads state, so it can be called at any time during a session.
std::string Engine::FormatNetStatus() const {
    if (!m_network) {
        return "no network session";
    }
    const net::NetworkManager& network = *m_network;
    const bool server = network.GetRole() == net::NetRole::Server;
    std::string reply = std::string("role=") + RoleName(network.GetRole());
    reply += " transport=";
    reply += network.GetTransport() != nullptr ? std::string(network.GetTransport()->GetName()) : "unknown";
    // The name above comes from the manager's transport, while the details need the engine's UDP
    // transport; without that one they are left out.
    if (m_transport != nullptr) {
        reply += TransportStatus(*m_transport, server);
    }
    reply += " connections=" + std::to_string(network.GetConnectedCount());
    if (network.IsReconnecting()) {
        reply += " RECONNECTING attempt " + std::to_string(network.GetReconnectAttempt());
    }
    reply += " session=" + std::to_string(network.GetSessionGeneration());
    // Rate and replication mode are printed for a server only, from its own configuration.
    if (server) {
        reply += " snapshotRate=" + std::to_string(network.GetConfig().tickRate) + "/s";
        reply += network.GetConfig().deltaReplication ? " replication=delta" : " replication=full";
    }
    reply += " sent=" + std::to_string(network.GetBytesSent()) + "B";
    reply += " recv=" + std::to_string(network.GetBytesReceived()) + "B";
    if (m_replication) {
        const net::ReplicationManager& r = *m_replication;
        reply += "\n  replication: snapshots out=" + std::to_string(r.GetSnapshotsOut()) + " (" +
                 std::to_string(r.GetEntitiesOut()) + " entities, last " + std::to_string(r.GetLastEntitiesOut()) +
                 ") in=" + std::to_string(r.GetSnapshotsIn()) + " (" + std::to_string(r.GetEntitiesIn()) +
                 " entities, last " + std::to_string(r.GetLastEntitiesIn()) +
                 ") deltas=" + std::to_string(r.GetDeltasOut()) + " bytesOut=" + std::to_string(r.GetBytesOut()) +
                 " deltasApplied=" + std::to_string(r.GetDeltasApplied());
    }
    for (const net::ConnectionInfo& connection : network.GetConnections()) {
        // %f prints six decimals, so a round trip of 12.5 appears as "ping 12.500000ms".
        reply += Printf(255, "\n  conn %u player %u ping %fms", connection.id, connection.playerId,
                        static_cast<double>(connection.rttMs));
    }
    if (m_transport != nullptr) {
        // One line per peer of the UDP transport. The casts matter: a variadic call does not fit
        // integers to the format, and a type that differs from its letter is undefined behaviour.
        for (const net::PeerStats& row : m_transport->GetPeerStats()) {
            reply += "\n" + Printf(127, "  channel %u: rtt %.1fms resendAfter %.0fms resends %llu pending %u",
                                   row.connectionId, static_cast<double>(row.rttMs),
                                   static_cast<double>(row.resendAfterMs),
                                   static_cast<unsigned long long>(row.resends), static_cast<unsigned>(row.unacked));
        }
    }
    return reply;
}

// Spawns a grid of replicated entities, some of them moving, to put load on replication. Every
// check comes before the first change to the world, so a refused call leaves nothing behind, and
// each outcome is returned as text for the console.
std::string Engine::SpawnNetRepTest(const std::vector<std::string>& args) {
    if (!m_network || !m_replication || !m_world) {
        return "no network session";
    }
    if (m_network->GetRole() != net::NetRole::Server) {
        return "net.reptest: server only";
    }
    // Both words are read before anything spawns; a count or fraction that is
    // no finite whole-word number spawns nothing.
    const std::optional<std::int64_t> parsed = args.empty() ? 100 : core::ParseIntArgument(args[0]);
    // Missing words take defaults: without arguments 100 entities are spawned and none of them
    // moves.
    const std::optional<double> share = args.size() < 2 ? 0.0 : core::ParseDoubleArgument(args[1]);
    if (!parsed || !share) {
        return "usage: net.reptest [count] [movingFraction]";
    }
    // Compared while still 64 bits wide, so a huge count is refused rather than wrapped by the
    // cast to 32 bits below.
    if (*parsed > kMaxNetRepTestCount) {
        return "net.reptest: count " + args[0] + " is more than " + std::to_string(kMaxNetRepTestCount);
    }
    // A negative count becomes 0: "-5" passes the checks and reports 0 spawned entities.
    const auto count = static_cast<std::uint32_t>(std::max<std::int64_t>(*parsed, 0));
    const double fraction = std::clamp(*share, 0.0, 1.0);
    // Rounds to the nearest whole number, halves upward: 10 entities at 0.25 give 2.5, so 3 move.
    // As the fraction is at most 1, moving never exceeds count.
    const auto moving = static_cast<std::uint32_t>(std::lround(fraction * count));

    // One mover system per process; later spawns join it and its clock.
    static bool moverRegistered = false;
    if (moving > 0 && !moverRegistered) {
        moverRegistered = true;
        // The clock sits behind a shared pointer, so copies of the callable advance the same time,
        // and the lambda can change it without being mutable.
        m_world->AddSystem(core::SystemDescriptor{
            "NetRepTestMover", 0, 0, [elapsed = std::make_shared<double>(0.0)](core::World& world, double dt) {
                *elapsed += dt;
                world.ForEach<core::NetRepTestMoverComponent, Transform>(
                    [&](core::NetRepTestMoverComponent& mover, Transform& transform) {
                        // The position is computed afresh from the centre and the total time, so
                        // errors do not add up over many steps. Each mover circles its centre with
                        // radius 1 at constant height. At angle 0 the offset is (0, 0, 1), so a
                        // mover leaves its grid place on the first update.
                        const double angle = *elapsed + mover.phase;
                        transform.position = {mover.center.x + static_cast<float>(std::sin(angle)), mover.center.y,
                                              mover.center.z + static_cast<float>(std::cos(angle))};
                    });
            }});
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        const EntityID entity = m_world->CreateEntity();
        Transform transform;
        // Rows of 32, one unit apart, by integer remainder and division: entity 70 stands at x =
        // 6, z = 2. Every call starts again at the origin, so a second spawn overlaps the first.
        transform.position = {static_cast<float>(i % 32), 0.0f, static_cast<float>(i / 32)};
        m_world->AddComponent(entity, transform);
        // Every entity takes its own network id from the replication manager.
        m_world->AddComponent(entity, core::Replicated{m_replication->TakeNetworkId()});
        // The movers are the first ones of the grid: with 100 entities and a fraction of 0.25
        // these are indexes 0 to 24.
        if (i < moving) {
            core::NetRepTestMoverComponent mover;
            // The phase is an angle in radians that grows with the index, so neighbours are out of
            // step: entity 10 starts 3.7 ahead of entity 0.
            mover.phase = static_cast<float>(i) * 0.37f;
            mover.center = transform.position;
            m_world->AddComponent(entity, mover);
        }
    }
    return "spawned " + std::to_string(count) + " replicated entities (" + std::to_string(moving) + " moving)";
}

// The status and reptest commands capture this engine, so they must not be run after it is
// destroyed; the profile command captures nothing.
void Engine::RegisterNetCommands() {
    core::ConsoleSystem& console = core::ConsoleSystem::Get();
    console.RegisterCommand("net.status", "Network session status: role, connections, ping, traffic.",
                            [this](const core::ConsoleArgs&) { return FormatNetStatus(); });
    console.RegisterCommand("net.profile", "Network CPU profile since boot (start with --net-profile).",
                            [](const core::ConsoleArgs&) {
                                // Without the start option the reply tells how to turn profiling
                                // on instead of printing a report.
                                return net::IsNetProfileEnabled() ? net::FormatNetProfileReport(-1.0)
                                                                  : std::string("net.profile: start with --net-profile");
                            });
    console.RegisterCommand("net.reptest",
                            "net.reptest <count> - server only: spawn <count> replicated Transform entities.",
                            [this](const core::ConsoleArgs& args) { return SpawnNetRepTest(args); });
}

}  // namespace kavo::app
