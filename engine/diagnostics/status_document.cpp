/*
 * Turns one health snapshot and the current time into the text of the status document.
 * BuildStatusJson asks the snapshot for its health verdict, fills one object per topic, leaves the
 * network part to NetworkObject and serialises the result. No state is kept between calls, and the
 * order of the assignments does not affect the output because the keys are sorted.
 */
#include "engine/diagnostics/status_document.h"

#include <nlohmann/json.hpp>

namespace kavo::app {

namespace {

using Json = nlohmann::json;  // objects keep their keys in byte order

// A step of 0.02 s gives 50. Without the guard a zero step would give infinity, which JSON cannot
// express and the library writes as null.
double SimHz(double fixedDtSec) {
    return fixedDtSec > 0.0 ? 1.0 / fixedDtSec : 0.0;
}

Json NetworkObject(const HealthSnapshot& s) {
    Json network = Json::object();
    network["enabled"] = s.networkEnabled;
    network["role"] = s.role;
    // With networking off the object ends after two keys, so a reader must check "enabled" before
    // relying on the others.
    if (!s.networkEnabled) {
        return network;
    }
    network["bytesReceived"] = s.bytesReceived;
    network["bytesSent"] = s.bytesSent;
    network["connections"] = s.connections;
    network["datagramsReceived"] = s.datagramsReceived;
    network["datagramsSent"] = s.datagramsSent;
    network["encrypted"] = s.encrypted;
    network["fragmentGroupsDropped"] = s.fragmentGroupsDropped;
    network["listening"] = s.listening;
    network["maxConnections"] = s.maxConnections;
    Json peers = Json::array();
    for (const HealthPeer& peer : s.peers) {
        peers.push_back({{"id", peer.id}, {"pingMs", static_cast<double>(peer.pingMs)}, {"playerID", peer.playerID}});
    }
    network["peers"] = std::move(peers);
    network["port"] = s.port;
    network["reconnecting"] = s.reconnecting;
    network["rejectedDatagrams"] = s.rejectedDatagrams;
    network["replication"] = s.deltaReplication ? "delta" : "full";
    network["replicationStats"] = {
        {"deltasApplied", s.deltasApplied},
        {"deltasOut", s.deltasOut},
        {"replicationBytesOut", s.replicationBytesOut},
        {"snapshotsIn", s.snapshotsIn},
        {"snapshotsOut", s.snapshotsOut},
    };
    network["resends"] = s.resends;
    network["sendFailures"] = s.sendFailures;
    // An empty key is left out entirely rather than written as an empty string.
    if (!s.serverKey.empty()) {
        network["serverKey"] = s.serverKey;
    }
    network["sessionGeneration"] = s.sessionGeneration;
    network["snapshotRate"] = s.snapshotRate;
    return network;
}

}  // namespace

std::string BuildStatusJson(const HealthSnapshot& s, double now) {
    std::string reason;
    const bool healthy = s.IsHealthy(now, &reason);

    Json doc = Json::object();
    doc["engine"] = {
        {"buildConfig", s.buildConfig}, {"draining", s.draining},   {"headless", s.headless}, {"pid", s.pid},
        {"platform", s.platform},       {"uptimeSec", s.uptimeSec}, {"version", s.version},
    };
    doc["game"] = {{"gameModule", s.gameModule}, {"project", s.project}};
    doc["loop"] = {
        {"fixedDtSec", s.fixedDtSec},
        {"frameBusyMsAvg", s.frameBusyMsAvg},
        {"frameBusyMsMax", s.frameBusyMsMax},
        {"framePeriodMsAvg", s.framePeriodMsAvg},
        {"frames", s.frames},
        {"simHz", SimHz(s.fixedDtSec)},
        {"ticks", s.ticks},
    };
    doc["network"] = NetworkObject(s);
    doc["process"] = {{"residentBytes", s.residentBytes}};
    // The key is present only in an unhealthy document.
    if (!healthy) {
        doc["reason"] = reason;
    }
    // -1 marks a snapshot without a positive publish time. Otherwise, published at 12.0 and read
    // at 12.5 gives 0.5, so both times must come from the same clock.
    doc["snapshotAgeSec"] = s.publishedAt > 0.0 ? now - s.publishedAt : -1.0;
    doc["status"] = healthy ? "ok" : "unhealthy";
    // Names come from project files: text that is not UTF-8 is replaced
    // rather than failing the whole document.
    return doc.dump(2, ' ', false, Json::error_handler_t::replace);
}

}  // namespace kavo::app
