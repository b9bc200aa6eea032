// The engine's side of the health endpoint: the start-up phase, the status
// record it publishes every half second and once more, draining, at
// shutdown, and the endpoint's stop late in the teardown.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "engine/app/build_info.h"
#include "engine/app/engine.h"
#include "engine/core/command_line.h"
#include "engine/core/engine_version.h"
#include "engine/core/log.h"
#include "engine/core/platform/platform_time.h"
#include "engine/diagnostics/health_endpoint.h"
#include "engine/diagnostics/resident_memory.h"
#include "engine/net/network_manager.h"
#include "engine/net/replication/replication_manager.h"
#include "engine/net/transport/udp_transport.h"
#include "engine/scene/project_manager.h"

namespace kavo::app {

using core::Log;
using core::LogLevel;

namespace {

constexpr double kSnapshotPeriodSeconds = 0.5;
// Loopback unless widened with --health-bind: the endpoint has no
// authentication and shows operational data.
constexpr const char* kDefaultHealthBind = "127.0.0.1";

// Step 7 of the status record: the network session's state and counters;
// every field keeps its empty value without a network manager.
void FillNetworkFields(HealthSnapshot& s, const net::NetworkManager* network, const net::UdpTransport* transport,
                       const net::ReplicationManager* replication) {
    s.role = "none";
    if (!network) {
        return;
    }
    const net::NetRole role = network->GetRole();
    const bool server = role == net::NetRole::Server;
    s.networkEnabled = true;
    // A manager that is neither server nor client reports "none" although networkEnabled is true.
    s.role = server ? "server" : role == net::NetRole::Client ? "client" : "none";
    const net::NetworkConfig& config = network->GetConfig();
    s.connections = network->GetConnectedCount();
    s.maxConnections = config.maxConnections;
    s.snapshotRate = config.tickRate;
    s.deltaReplication = config.deltaReplication;
    s.reconnecting = network->IsReconnecting();
    s.sessionGeneration = network->GetSessionGeneration();
    s.bytesSent = network->GetBytesSent();
    s.bytesReceived = network->GetBytesReceived();
    if (transport) {
        s.encrypted = true;  // every transport session is sealed
        s.port = transport->GetLocalPort();
        // A client's transport may have a local port too, so the port alone does not mean
        // listening; a server with port 0 is not listening either.
        s.listening = server && s.port > 0;
        s.datagramsSent = transport->GetDatagramsSent();
        s.datagramsReceived = transport->GetDatagramsReceived();
        s.sendFailures = transport->GetSendFailures();
        s.rejectedDatagrams = transport->GetRejectedDatagrams();
        s.fragmentGroupsDropped = transport->GetFragmentGroupsDropped();
        s.resends = transport->GetTotalResends();
        // Only a server publishes its key; on a client the field keeps its empty value.
        if (server) {
            s.serverKey = transport->GetServerIdentity().PublicKeyHex();
        }
    } else {
        // Without a UDP transport there is no port to check, so the role alone decides, and the
        // datagram counters keep their defaults.
        s.listening = server;
    }
    if (replication) {
        s.snapshotsOut = replication->GetSnapshotsOut();
        s.deltasOut = replication->GetDeltasOut();
        s.replicationBytesOut = replication->GetBytesOut();
        s.snapshotsIn = replication->GetSnapshotsIn();
        s.deltasApplied = replication->GetDeltasApplied();
    }
    for (const net::ConnectionInfo& c : network->GetConnections()) {
        s.peers.push_back({c.id, c.playerId, c.rttMs});
    }
}

}  // namespace

// Building a record also ends the current measuring window: it clears m_healthWindow and restarts
// the publishing period. A call made just to look at the values would therefore take frames away
// from the next published record.
HealthSnapshot Engine::BuildStatusSnapshot(bool final) {
    const double now = pal::GetTimeSeconds();
    HealthSnapshot snapshot;
    snapshot.version = std::string(core::GetEngineVersionString());
    snapshot.buildConfig = kBuildConfig;
    snapshot.platform = kPlatformName;
    snapshot.pid = static_cast<std::uint32_t>(::getpid());
    snapshot.headless = m_headless;
    snapshot.publishedAt = now;
    // A start time of 0.0 stands for not started yet; subtracting it would report the clock's own
    // reading as uptime.
    snapshot.uptimeSec = m_startTime == 0.0 ? 0.0 : now - m_startTime;
    // The periodic records show draining as soon as a shutdown is requested, before the final one
    // is published.
    snapshot.draining = final || m_shutdownRequested;

    const scene::ProjectManager& projects = scene::ProjectManager::Get();
    if (projects.open) {
        snapshot.project = projects.current.name;
        // The module's name comes from the project settings, but is reported only when the engine
        // really holds a game module.
        if (m_gameModule) {
            snapshot.gameModule = projects.current.settings.gameModule;
        }
    }

    snapshot.frames = m_frameCount;
    snapshot.ticks = m_tickCount;
    snapshot.fixedDtSec = m_fixedDt;
    // Must come before the window is cleared on the next line, or the record would describe zero
    // frames.
    FillFrameStatistics(snapshot, m_healthWindow);
    m_healthWindow = {};
    m_lastSnapshotTime = now;

    FillNetworkFields(snapshot, m_network.get(), m_transport, m_replication.get());
    snapshot.residentBytes = diagnostics::ReadResidentBytes();
    return snapshot;
}

void Engine::PublishStatusSnapshot(bool final) {
    // Returning before the record is built leaves the frame window untouched when there is no
    // endpoint.
    if (!m_healthEndpoint) {
        return;
    }
    m_healthEndpoint->PublishSnapshot(BuildStatusSnapshot(final));
}

bool Engine::StartHealthEndpoint(const std::string& host, std::uint16_t port) {
    m_healthEndpoint = std::make_unique<HealthEndpoint>();
    if (!m_healthEndpoint->Start(host, port)) {
        return false;
    }
    // The endpoint never answers without a snapshot.
    PublishStatusSnapshot(false);
    return true;
}

// Returns false only when an endpoint was asked for and could not start. A missing option or an
// unusable port lets the engine start without one.
bool Engine::StartHealthPhase() {
    const core::CommandLine& cl = core::CommandLine::Get();
    const auto portText = cl.GetValue("health-port");
    if (!portText) {
        return true;
    }
    // Decimal and lenient: text reads as 0, and overflow stays out of range.
    const unsigned long long port = std::strtoull(portText->c_str(), nullptr, 10);
    // "abc" reads as 0 and "-1" wraps to the largest value, so both are refused here, while
    // "8080x" reads as 8080. The check also makes the later cast to 16 bits lossless.
    if (port == 0 || port > 65535) {
        Log(LogLevel::Warning, "App", "--health-port={} out of range (1-65535); health endpoint disabled", *portText);
        return true;
    }
    const std::string host = cl.GetValue("health-bind").value_or(kDefaultHealthBind);
    if (!StartHealthEndpoint(host, static_cast<std::uint16_t>(port))) {
        Log(LogLevel::Error, "App", "--health-port={}: could not bind {}:{} - cannot start", *portText, host, port);
        return false;
    }
    Log(LogLevel::Info, "App", "Health endpoint listening on http://{}:{} (GET /health, /status, /metrics)", host,
        port);
    return true;
}

// Adds one frame to the window and publishes when the period is over. The frame is added first, so
// the record that it triggers includes it.
void Engine::RecordFrameHealth(double frameStart) {
    if (!m_healthEndpoint) {
        return;
    }
    const double now = pal::GetTimeSeconds();
    // Busy time is the span from the frame's start to this call; the period added below is the
    // whole frame time. A frame with 4 ms of work at 50 frames a second adds 4 to one sum and 20
    // to the other.
    const double busyMs = (now - frameStart) * 1000.0;
    m_healthWindow.busyMsSum += busyMs;
    m_healthWindow.busyMsMax = std::max(m_healthWindow.busyMsMax, busyMs);
    m_healthWindow.periodMsSum += m_frameDt * 1000.0;
    ++m_healthWindow.frames;
    // BuildStatusSnapshot moves m_lastSnapshotTime, so the half second counts from the last record
    // of any kind. The test runs once per frame, so a frame of 0.7 s delays the record by that
    // much.
    if (now - m_lastSnapshotTime >= kSnapshotPeriodSeconds) {
        PublishStatusSnapshot(false);
    }
}

void Engine::StopHealthEndpoint() {
    if (!m_healthEndpoint) {
        return;
    }
    // The endpoint is stopped before it is destroyed. With the pointer then null, later calls to
    // record, publish or stop return at once.
    m_healthEndpoint->Stop();
    m_healthEndpoint.reset();
    Log(LogLevel::Info, "App", "Health endpoint stopped");
}

}  // namespace kavo::app
