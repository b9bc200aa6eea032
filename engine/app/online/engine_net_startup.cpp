// The engine's network phase: a dedicated server or a client of one, its
// per-frame update and its teardown with the session summary.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <type_traits>

#include "engine/app/engine.h"
#include "engine/app/startup/numeric_option.h"
#include "engine/core/command_line.h"
#include "engine/core/ecs/world.h"
#include "engine/core/log.h"
#include "engine/net/net_profiler.h"
#include "engine/net/network_manager.h"
#include "engine/net/network_system.h"
#include "engine/net/replication/replication_manager.h"
#include "engine/net/replication/rpc_manager.h"
#include "engine/net/security/server_identity.h"
#include "engine/net/replication/transform_replication.h"
#include "engine/net/transport/udp_transport.h"

namespace kavo::app {

using core::Log;
using core::LogLevel;

namespace {

// A command-line number read as unsigned: text that is no number reads as 0,
// and a sign or an overflow gives a value no range accepts.
std::uint64_t ParseUnsigned(const std::string& text) {
    // strtoull reports an overflow through errno but does not clear it on success, so an ERANGE
    // left by an earlier call would turn a good number into an overflow.
    errno = 0;
    const unsigned long long value = std::strtoull(text.c_str(), nullptr, 10);
    return errno == ERANGE ? ~std::uint64_t{0} : value;
}

// The configuration from its defaults and the command line.
net::NetworkConfig ReadNetworkConfig(const core::CommandLine& cl) {
    net::NetworkConfig config;
    // A numeric option within its range replaces `value`; one outside it is
    // reported with its raw text and the value kept.
    const auto ranged = [&cl](const char* name, std::uint64_t low, std::uint64_t high, auto& value,
                              const auto& warn) {
        // An option that was not given leaves the default in place without a warning.
        if (const auto text = cl.GetValue(name)) {
            const std::uint64_t parsed = ParseUnsigned(*text);
            // Each range passed below starts at 1, and that is what refuses text that is no
            // number, since it parses as 0. A range starting at 0 would take such text as a valid
            // 0.
            if (parsed >= low && parsed <= high) {
                // The range check comes before the cast to the field's own type, so 65535 fits the
                // port and 65536 never reaches the conversion.
                value = static_cast<std::remove_reference_t<decltype(value)>>(parsed);
            } else {
                // The value is untouched at this point, so the callbacks, which capture the
                // configuration by reference, print the setting that stays in force.
                warn(*text);
            }
        }
    };
    // A server binds this port; a client uses it when --connect names a host without one.
    ranged("port", 1, 65535, config.port, [&](const std::string& raw) {
        Log(LogLevel::Warning, "Network", "--port={} out of range; using {}", raw, config.port);
    });
    ranged("max-connections", 1, 1024, config.maxConnections, [&](const std::string& raw) {
        Log(LogLevel::Warning, "Network", "--max-connections={} out of range (1-1024); using {}", raw,
            config.maxConnections);
    });
    // The mode must match exactly: "Full" counts as unknown and keeps the current setting.
    if (const auto mode = cl.GetValue("replication")) {
        if (*mode == "full") {
            config.deltaReplication = false;
        } else if (*mode == "delta") {
            config.deltaReplication = true;
        } else {
            Log(LogLevel::Warning, "Network", "--replication={} unknown (delta|full); keeping {}", *mode,
                config.deltaReplication ? "delta" : "full");
        }
    }
    ranged("snapshot-rate", 1, 240, config.tickRate, [&](const std::string& raw) {
        Log(LogLevel::Warning, "Network", "--snapshot-rate={} out of range (1-240); using {}", raw, config.tickRate);
    });
    // Seconds of silence before a connection is dropped: a server whose
    // clients may stall for long (loading on a slow machine) waits longer.
    ranged("net-timeout", 1, 3600, config.timeoutSeconds, [&](const std::string& raw) {
        Log(LogLevel::Warning, "Network", "--net-timeout={} out of range (1-3600 s); using {:.0f}", raw,
            config.timeoutSeconds);
    });
    // Unlike the ranged options, these are passed on as typed, with no range or warning. A missing
    // option gives 0, as does text that atof cannot convert.
    const auto number = [&](const char* name) {
        const auto text = cl.GetValue(name);
        return text ? static_cast<float>(std::atof(text->c_str())) : 0.0f;
    };
    config.simulatedLoss = number("sim-loss");
    config.simulatedLatencyMs = number("sim-latency");
    config.simulatedJitterMs = number("sim-jitter");
    return config;
}

// The server's long-term identity from the key file, or a new one. A file
// that exists but cannot be read is left alone (it may hold the key clients
// pin), and so is anything that is not a regular file; one with bad content
// is replaced.
net::ServerIdentity LoadServerIdentity(const std::string& path) {
    net::ServerIdentity identity;
    // The status decides whether the file may be written: only Missing and Invalid leave the
    // switch and reach the save below. A new status that must not overwrite the file has to return
    // from its own case.
    switch (net::ServerIdentity::ReadFile(identity, path)) {
        case net::IdentityFileStatus::Loaded:
            return identity;
        case net::IdentityFileStatus::Unreadable:
            Log(LogLevel::Warning, "Network", "Could not read server identity {}; using an ephemeral key this run",
                path);
            // The new key is deliberately not saved, so it lasts for this run only and differs
            // from the one clients may have pinned.
            return net::ServerIdentity::Generate();
        case net::IdentityFileStatus::NotRegular:
            Log(LogLevel::Warning, "Network",
                "Server identity {} is not a regular file (a link, pipe or device); using an ephemeral key this run",
                path);
            return net::ServerIdentity::Generate();
        case net::IdentityFileStatus::Missing:
        case net::IdentityFileStatus::Invalid:
            break;
    }
    identity = net::ServerIdentity::Generate();
    // A failed save does not stop the server. The key works for this run, but the next start will
    // not find it in the file, so a client that pinned it would no longer match.
    if (identity.SaveToFile(path)) {
        Log(LogLevel::Info, "Network", "Generated server identity -> {}", path);
    } else {
        Log(LogLevel::Warning, "Network", "Could not save server identity to {}; key is ephemeral", path);
    }
    return identity;
}

// printf-style text for the fixed-format report rows.
template <typename... Args>
std::string FormatRow(std::size_t limit, const char* format, Args... args) {
    char row[256];
    // snprintf's size includes the terminator, hence limit + 1: a limit of 95 passes 96 and keeps
    // at most 95 characters. The buffer caps a row at 255 characters whatever the limit.
    const int written = std::snprintf(row, std::min(sizeof row, limit + 1), format, args...);
    // A negative result is a formatting error and gives an empty row. A result beyond the size
    // only means the text was cut; the row is still terminated.
    return written < 0 ? std::string() : std::string(row);
}

}  // namespace

// Returns true without creating m_network when neither role is asked for; UpdateNetwork and
// StopNetwork then do nothing. False means a requested session could not start. Failures after
// m_network is created leave it set, so StopNetwork still has a session to tear down, though
// without replication.
bool Engine::StartNetwork() {
    const core::CommandLine& cl = core::CommandLine::Get();
    const std::optional<std::string> connect = cl.GetValue("connect");
    // The server role wins: with m_server set, --connect is not used.
    if (!m_server && !connect) {
        return true;
    }
    net::NetworkConfig config = ReadNetworkConfig(cl);
    if (cl.HasFlag("net-profile")) {
        net::EnableNetProfile();
        Log(LogLevel::Info, "Network", "--net-profile: network CPU profile enabled");
    }
    auto transport = std::make_unique<net::UdpTransport>();
    // The transport accepts eight peers more than the configured connections, so a limit of 64
    // gives 72.
    transport->SetMaxPeers(config.maxConnections + 8);
    transport->SetSimulatedConditions(config.simulatedLoss, config.simulatedLatencyMs, config.simulatedJitterMs);

    if (m_server) {
        const net::ServerIdentity identity = LoadServerIdentity(m_savedDir + "/Net/server_identity.key");
        transport->SetServerIdentity(identity);
        Log(LogLevel::Info, "Network", "Server public key: {}  (clients pin it with --server-key=...)",
            identity.PublicKeyHex());
    } else {
        // An option given without text is treated like a missing one: the client connects
        // unpinned, with a warning.
        const std::string key = cl.GetValue("server-key").value_or("");
        if (key.empty()) {
            Log(LogLevel::Warning, "Network",
                "No --server-key: the session will be encrypted but the server is not authenticated (an on-path "
                "impostor is not detected)");
        } else {
            // Two hex characters make one byte, so the 64 characters the message asks for fill a
            // 32-byte key.
            std::array<std::uint8_t, net::kKeyBytes> pinned{};
            if (!net::HexToBytes(key, pinned.data(), pinned.size())) {
                Log(LogLevel::Error, "Network", "--server-key must be 64 hex characters; got '{}'", key);
                // A malformed key ends start-up instead of falling back to an unpinned session,
                // which would drop the check the user asked for.
                return false;
            }
            transport->SetPinnedServerKey(pinned);
            Log(LogLevel::Info, "Network", "Pinned server key {}", key);
        }
    }

    // The raw pointer is taken before the move below hands the transport over. It owns nothing and
    // serves the statistics in StopNetwork, which clears it before destroying the manager.
    // Identity, pinned key and simulated conditions are set above, before the session starts.
    m_transport = transport.get();
    m_network = std::make_unique<net::NetworkManager>();
    m_network->Initialize(config, std::move(transport));
    if (m_server) {
        if (!m_network->StartServer(config.port)) {
            Log(LogLevel::Error, "Network", "Failed to bind UDP port {} — cannot start server", config.port);
            return false;
        }
        Log(LogLevel::Info, "Network", "Dedicated server listening on UDP {} (max {} connections)", config.port,
            config.maxConnections);
    } else {
        std::string host = *connect;
        std::uint16_t port = config.port;
        // The last colon splits host from port: "example:7000" gives host "example" and port 7000.
        // Without a colon the configured port stands.
        if (const std::size_t colon = host.rfind(':'); colon != std::string::npos) {
            // A port that is no port is refused rather than replaced by the
            // default: the player would otherwise join another server than
            // the one named.
            const std::string portText = host.substr(colon + 1);
            const std::optional<std::uint64_t> value = ParseDecimalOption(portText, 1, 65535);
            if (!value) {
                Log(LogLevel::Error, "Network", "--connect={}: the port after the last ':' must be a number from 1 to "
                    "65535; got '{}'", *connect, portText);
                return false;
            }
            port = static_cast<std::uint16_t>(*value);
            host.resize(colon);
        }
        // An empty host, as in ":7000", is refused before Connect is called. Success means only
        // that the attempt has begun, not that the server has answered.
        if (host.empty() || !m_network->Connect(host, port)) {
            Log(LogLevel::Error, "Network", "Failed to start connecting to '{}:{}'", host, port);
            return false;
        }
        Log(LogLevel::Info, "Network", "Connecting to {}:{} ...", host, port);
    }

    // Replication and RPC are created only once the session has started, and the transform
    // replication is registered before the world's network system receives the manager. The system
    // gets raw pointers; the engine keeps ownership until StopNetwork.
    m_replication = std::make_unique<net::ReplicationManager>();
    net::RegisterTransformReplication(*m_replication);
    m_rpc = std::make_unique<net::RPCManager>();
    net::network_system::Register(*m_world, *m_network, m_replication.get(), m_rpc.get(), false);
    RegisterNetCommands();
    return true;
}

// Advances the session by the frame's time step; without a network there is nothing to do.
void Engine::UpdateNetwork() {
    if (m_network) {
        m_network->Update(m_frameDt);
    }
}

// Gathers and logs the counters while the objects that hold them are alive, then closes the
// session and destroys them. A second call returns at once, because the first leaves m_network
// empty.
void Engine::StopNetwork() {
    if (!m_network) {
        return;
    }
    std::string summary = fmt::format("Network session summary: sent={}B recv={}B", m_network->GetBytesSent(),
                                      m_network->GetBytesReceived());
    if (m_transport != nullptr) {
        summary += fmt::format(" rejectedDatagrams={} datagrams={}/{} sendFailures={}",
                               m_transport->GetRejectedDatagrams(), m_transport->GetDatagramsSent(),
                               m_transport->GetDatagramsReceived(), m_transport->GetSendFailures());
        // The OS error is added only when a send has failed, so that a clean session does not show
        // a meaningless code.
        if (m_transport->GetSendFailures() != 0) {
            summary += fmt::format(" (last OS error {})", m_transport->GetLastOsError());
        }
        summary += fmt::format(" fragmentGroupsDropped={} resends={}", m_transport->GetFragmentGroupsDropped(),
                               m_transport->GetTotalResends());
        if (m_transport->HasSimulatedConditions()) {
            summary += fmt::format(" SIMULATED(dropped={})", m_transport->GetSimulatedDrops());
        }
    }
    // Empty when StartNetwork failed to bind or connect, since that happens before replication is
    // created.
    if (m_replication) {
        const net::ReplicationManager& r = *m_replication;
        summary += fmt::format(
            " replication out={} ({} entities, last {}) in={} ({} entities, last {}) deltas={} bytesOut={} "
            "deltasApplied={}",
            r.GetSnapshotsOut(), r.GetEntitiesOut(), r.GetLastEntitiesOut(), r.GetSnapshotsIn(), r.GetEntitiesIn(),
            r.GetLastEntitiesIn(), r.GetDeltasOut(), r.GetBytesOut(), r.GetDeltasApplied());
    }
    Log(LogLevel::Info, "Network", "{}", summary);

    if (m_transport != nullptr) {
        std::string channels;
        const std::vector<net::PeerStats> rows = m_transport->GetPeerStats();
        // Sixteen peers at 95 characters each keep the line within 1520 characters, however many
        // are connected. The separator counts towards its row's 95.
        for (std::size_t i = 0; i < rows.size() && i < 16; ++i) {
            // The arguments go through C varargs, where nothing converts them to the format's
            // types: the casts make them match %f and %llu on each platform.
            channels += FormatRow(95, "%s%u: rtt %.1fms resendAfter %.0fms resends %llu", i == 0 ? "" : " | ",
                                  rows[i].connectionId, static_cast<double>(rows[i].rttMs),
                                  static_cast<double>(rows[i].resendAfterMs),
                                  static_cast<unsigned long long>(rows[i].resends));
        }
        if (!channels.empty()) {
            Log(LogLevel::Info, "Network", "Reliable channels at shutdown: {}", channels);
        }
    }
    if (net::IsNetProfileEnabled()) {
        Log(LogLevel::Info, "Network", "{}", net::FormatNetProfileReport(-1.0));
    }
    // The session is closed while the transport, replication and RPC objects still exist; they are
    // released only afterwards.
    m_network->CloseSession();
    // Cleared before the manager is reset, because the transport goes with its owner and the
    // pointer would dangle.
    m_transport = nullptr;
    m_network.reset();
    m_replication.reset();
    m_rpc.reset();
    Log(LogLevel::Info, "Network", "Network manager shut down");
}

}  // namespace kavo::app
