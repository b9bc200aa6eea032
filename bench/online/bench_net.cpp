// Network throughput over loopback in one process, 1,200-byte messages.
//  - BM_UnreliableSealed: the encrypted transport's unreliable messages
//    against plain sendto/recvfrom of the same bytes on two bare sockets.
//  - BM_ReliableVsEnet: the transport's reliable messages (acknowledged and
//    retired) against ENet's reliable channel doing the same.
//  - BM_ReplicationVsEnet: one replication round of the whole stack (every
//    replicated Transform moved, the server's delta captured and sent by the
//    network manager, applied to the client's world) against ENet carrying
//    the same records (network id and 40 Transform bytes each) reliably into
//    an array at the receiver.
// Both sides run batch by batch in the same iteration; `ratio` is our time
// per delivered message (or round) over the reference's (below 1: ours is
// faster). The two transport comparisons also report `seal_open_floor`: the
// time to seal and open one message's bytes with the session cipher alone,
// over the reference's time per message - the least `ratio` any transport
// that encrypts each datagram this way could reach on this machine. ENet
// does not encrypt, so the reliable and replication comparisons also report
// `overhead_ratio`: (our time per message - the floor's time per message) /
// the reference's time per message, what our transport adds beside the
// cipher against the reference's whole work. The replication floor seals and
// opens the channel packets one round's delta fills, and as many bare
// acknowledgements per round as the client really sent.
// ratio_cpu and overhead_ratio_cpu are the same ratios over each side's
// thread processor time, which a loaded machine disturbs far less than wall
// time (every side polls without blocking, so the two agree on an idle one).
// receive_calls_per_batch and receive_calls_per_round count the system calls
// our two sides made to receive (see UdpSocket::PrepareHeldReceive);
// KAVO_NET_RECEIVE_AHEAD=0 measures the transport reading by itself.
// batched:0 sends each message at once (what game code does); batched:1
// brackets each batch of sends with BeginSendBatch/EndSendBatch. Both sides
// receive with PollInto into a list they keep, as the network manager does.

#include <benchmark/benchmark.h>
#include <enet/enet.h>

#include <arpa/inet.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "bench/rigs/thread_cpu_time.h"
#include "engine/core/components/identity_components.h"
#include "engine/core/components/transform.h"
#include "engine/core/ecs/world.h"
#include "engine/net/network_manager.h"
#include "engine/net/network_system.h"
#include "engine/net/replication/replication_manager.h"
#include "engine/net/security/secure_session.h"
#include "engine/net/replication/transform_replication.h"
#include "engine/net/transport/udp_transport.h"

namespace {

using Clock = std::chrono::steady_clock;
using kavo::net::ReceivedPacket;
using kavo::net::UdpSocket;
using kavo::net::UdpTransport;

constexpr std::size_t kMessageBytes = 1200;
constexpr int kBatch = 32;  // messages per round; fits the default socket buffers
constexpr double kGiveUpSeconds = 0.5;

double Seconds(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

using kavo::bench::ThreadCpuSeconds;

// One instant on both clocks.
struct Stamp {
    Clock::time_point wall = Clock::now();
    double cpu = ThreadCpuSeconds();
};

// Time spent in one side of a comparison, on both clocks.
struct Spent {
    double wall = 0.0;
    double cpu = 0.0;
    void Add(const Stamp& from, const Stamp& to) {
        wall += Seconds(from.wall, to.wall);
        cpu += to.cpu - from.cpu;
    }
};

std::vector<std::uint8_t> Message() {
    std::vector<std::uint8_t> bytes(kMessageBytes);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
    }
    return bytes;
}

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "bench_net: %s\n", what);
    std::exit(1);
}

// A server and a client transport, connected.
struct TransportPair {
    UdpTransport server;
    UdpTransport client;
    std::uint32_t connection = kavo::net::kNoConnection;
    Clock::time_point last = Clock::now();
    // Each side polls into one kept list, as the network manager does.
    std::vector<ReceivedPacket> serverReceived;
    std::vector<ReceivedPacket> clientReceived;

    TransportPair() {
        server.SetServerIdentity(kavo::net::ServerIdentity::Generate());
        if (!server.Listen(0) || !client.Connect("127.0.0.1", server.GetLocalPort())) {
            Fail("transports could not start");
        }
        const auto deadline = Clock::now() + std::chrono::seconds(5);
        while (connection == kavo::net::kNoConnection || !client.FindPeer(1)->session.established) {
            Tick();
            (void)server.Poll();
            (void)client.Poll();
            if (connection == kavo::net::kNoConnection) {
                connection = server.PopNewConnection();
            }
            if (Clock::now() > deadline) {
                Fail("transports did not connect");
            }
        }
    }
    // Both clocks follow real time.
    void Tick() {
        const auto now = Clock::now();
        const double dt = Seconds(last, now);
        last = now;
        server.Update(dt);
        client.Update(dt);
    }
};

// Client to server, `kBatch` messages; returns how many arrived.
// With `batched`, the batch's datagrams leave together (as ENet's
// queue-then-flush sends them); without, each Send sends at once.
int TransportBatch(TransportPair& pair, const std::vector<std::uint8_t>& message, bool reliable, bool batched) {
    if (batched) {
        pair.client.BeginSendBatch();
    }
    for (int i = 0; i < kBatch; ++i) {
        (void)pair.client.Send(1, message.data(), message.size(), reliable);
    }
    if (batched) {
        pair.client.EndSendBatch();
    }
    int delivered = 0;
    const auto start = Clock::now();
    while (true) {
        pair.server.PollInto(pair.serverReceived);
        delivered += static_cast<int>(pair.serverReceived.size());
        if (reliable) {
            // Acknowledgements go back and retire the messages at the sender.
            pair.Tick();
            pair.client.PollInto(pair.clientReceived);
            if (delivered >= kBatch && pair.client.FindChannel(1)->GetUnackedReliableCount() == 0) {
                break;
            }
        } else if (delivered >= kBatch) {
            break;
        }
        if (Seconds(start, Clock::now()) > kGiveUpSeconds) {
            break;
        }
    }
    return delivered;
}

// Two bare sockets.
struct RawPair {
    UdpSocket a;
    UdpSocket b;
    std::uint16_t bPort = 0;
    RawPair() {
        if (!a.Open() || !a.Bind(0) || !b.Open() || !b.Bind(0)) {
            Fail("sockets could not open");
        }
        bPort = b.LocalPort().value_or(0);
    }
};

int RawBatch(RawPair& pair, const std::vector<std::uint8_t>& message) {
    const std::uint32_t loopback = htonl(INADDR_LOOPBACK);
    for (int i = 0; i < kBatch; ++i) {
        int error = 0;
        (void)pair.a.SendTo(loopback, pair.bPort, message.data(), message.size(), error);
    }
    int delivered = 0;
    std::uint8_t buffer[1500];
    const auto start = Clock::now();
    while (delivered < kBatch && Seconds(start, Clock::now()) <= kGiveUpSeconds) {
        if (pair.b.Receive(buffer, sizeof buffer)) {
            ++delivered;
        }
    }
    return delivered;
}

// Two ENet hosts with one connected peer each.
struct EnetPair {
    ENetHost* server = nullptr;
    ENetHost* client = nullptr;
    ENetPeer* toServer = nullptr;

    EnetPair() {
        if (enet_initialize() != 0) {
            Fail("ENet could not initialise");
        }
        ENetAddress address{};
        address.host = ENET_HOST_ANY;
        address.port = 0;
        server = enet_host_create(&address, 4, 1, 0, 0);
        client = enet_host_create(nullptr, 1, 1, 0, 0);
        if (server == nullptr || client == nullptr) {
            Fail("ENet hosts could not start");
        }
        ENetAddress to{};
        enet_address_set_host_ip(&to, "127.0.0.1");
        to.port = server->address.port;
        toServer = enet_host_connect(client, &to, 1, 0);
        bool serverSaw = false;
        bool clientSaw = false;
        const auto deadline = Clock::now() + std::chrono::seconds(5);
        while (!(serverSaw && clientSaw)) {
            ENetEvent event;
            while (enet_host_service(server, &event, 1) > 0) {
                serverSaw = serverSaw || event.type == ENET_EVENT_TYPE_CONNECT;
            }
            while (enet_host_service(client, &event, 1) > 0) {
                clientSaw = clientSaw || event.type == ENET_EVENT_TYPE_CONNECT;
            }
            if (Clock::now() > deadline) {
                Fail("ENet hosts did not connect");
            }
        }
    }
    ~EnetPair() {
        enet_host_destroy(client);
        enet_host_destroy(server);
        enet_deinitialize();
    }
};

int EnetBatch(EnetPair& pair, const std::vector<std::uint8_t>& message) {
    for (int i = 0; i < kBatch; ++i) {
        ENetPacket* packet = enet_packet_create(message.data(), message.size(), ENET_PACKET_FLAG_RELIABLE);
        (void)enet_peer_send(pair.toServer, 0, packet);
    }
    enet_host_flush(pair.client);
    int delivered = 0;
    const auto start = Clock::now();
    while (true) {
        ENetEvent event;
        while (enet_host_service(pair.server, &event, 0) > 0) {
            if (event.type == ENET_EVENT_TYPE_RECEIVE) {
                ++delivered;
                enet_packet_destroy(event.packet);
            }
        }
        while (enet_host_service(pair.client, &event, 0) > 0) {
        }
        if (delivered >= kBatch && enet_list_empty(&pair.toServer->sentReliableCommands) &&
            enet_list_empty(&pair.toServer->outgoingCommands)) {
            break;
        }
        if (Seconds(start, Clock::now()) > kGiveUpSeconds) {
            break;
        }
    }
    return delivered;
}

// Two sessions holding mirrored keys, as a connected pair does.
struct SessionPair {
    kavo::net::SecureSession sender;
    kavo::net::SecureSession receiver;
    std::vector<std::uint8_t> sealed;
    std::vector<std::uint8_t> opened;
    SessionPair() {
        std::uint8_t a[kavo::net::kKeyBytes];
        std::uint8_t b[kavo::net::kKeyBytes];
        kavo::net::RandomBytes(a, sizeof a);
        kavo::net::RandomBytes(b, sizeof b);
        sender.Establish(a, b);
        receiver.Establish(b, a);
    }
};

// Seals and opens `kBatch` messages; returns how many opened.
int SealOpenBatch(SessionPair& pair, const std::vector<std::uint8_t>& message) {
    int opened = 0;
    pair.sealed.resize(kavo::net::kSealedOverhead + message.size());
    for (int i = 0; i < kBatch; ++i) {
        pair.sender.SealInto(message.data(), message.size(), pair.sealed.data());
        opened += pair.receiver.Open(pair.sealed.data(), pair.sealed.size(), pair.opened) ? 1 : 0;
    }
    return opened;
}

// `perIteration` is how many deliveries one iteration expects of each side.
void Report(benchmark::State& state, double ours, int oursDelivered, double reference, int referenceDelivered,
            int perIteration = kBatch) {
    const double oursPer = ours / oursDelivered;
    const double referencePer = reference / referenceDelivered;
    state.counters["ratio"] = oursPer / referencePer;
    state.counters["ours_msgs_per_s"] = 1.0 / oursPer;
    state.counters["ref_msgs_per_s"] = 1.0 / referencePer;
    state.counters["lost"] = static_cast<double>(static_cast<std::int64_t>(state.iterations()) * perIteration * 2 -
                                                 oursDelivered - referenceDelivered);
}

// The floor and overhead counters on both clocks; `floorCount` is how many
// messages (or rounds) the floor's time covers. The *_cpu counters use each
// side's thread processor time instead of wall time.
void ReportFloor(benchmark::State& state, const Spent& ours, int oursDelivered, const Spent& reference,
                 int referenceDelivered, const Spent& cipher, int floorCount, bool overhead) {
    const double referencePer = reference.wall / referenceDelivered;
    const double floorPer = cipher.wall / floorCount;
    state.counters["seal_open_floor"] = floorPer / referencePer;
    const double referenceCpuPer = reference.cpu / referenceDelivered;
    state.counters["ratio_cpu"] = (ours.cpu / oursDelivered) / referenceCpuPer;
    if (overhead) {
        state.counters["overhead_ratio"] = (ours.wall / oursDelivered - floorPer) / referencePer;
        state.counters["overhead_ratio_cpu"] =
            (ours.cpu / oursDelivered - cipher.cpu / floorCount) / referenceCpuPer;
    }
}

// Our transport against a reference carrying the same messages, timed in
// alternating batches so both sides see the same machine load.
template <typename ReferencePair, typename ReferenceBatch>
void CompareWithReference(benchmark::State& state, bool reliable, ReferenceBatch referenceBatch) {
    const std::vector<std::uint8_t> message = Message();
    TransportPair transports;
    ReferencePair pair;
    SessionPair sessions;
    Spent ours;
    Spent reference;
    Spent cipher;
    int oursDelivered = 0;
    int referenceDelivered = 0;
    int cipherOpened = 0;
    const std::uint64_t receiveCallsBefore =
        transports.server.GetReceiveSystemCalls() + transports.client.GetReceiveSystemCalls();
    for (auto _ : state) {
        const Stamp t0;
        oursDelivered += TransportBatch(transports, message, reliable, state.range(0) != 0);
        const Stamp t1;
        referenceDelivered += referenceBatch(pair, message);
        const Stamp t2;
        cipherOpened += SealOpenBatch(sessions, message);
        const Stamp t3;
        ours.Add(t0, t1);
        reference.Add(t1, t2);
        cipher.Add(t2, t3);
    }
    if (cipherOpened != static_cast<int>(state.iterations()) * kBatch) {
        Fail("a sealed message did not open");
    }
    Report(state, ours.wall, oursDelivered, reference.wall, referenceDelivered);
    ReportFloor(state, ours, oursDelivered, reference, referenceDelivered, cipher, cipherOpened, reliable);
    // System calls both our sides made to receive, per batch (none for a
    // poll that finds nothing while the sockets receive ahead).
    state.counters["receive_calls_per_batch"] =
        static_cast<double>(transports.server.GetReceiveSystemCalls() + transports.client.GetReceiveSystemCalls() -
                            receiveCallsBefore) /
        static_cast<double>(state.iterations());
}

void BM_UnreliableSealed(benchmark::State& state) { CompareWithReference<RawPair>(state, false, RawBatch); }
BENCHMARK(BM_UnreliableSealed)->ArgName("batched")->Arg(0)->Arg(1)->MinTime(2.0);

void BM_ReliableVsEnet(benchmark::State& state) { CompareWithReference<EnetPair>(state, true, EnetBatch); }
BENCHMARK(BM_ReliableVsEnet)->ArgName("batched")->Arg(0)->Arg(1)->MinTime(2.0);

// One side of a replication session over a real transport.
struct ReplicationSide {
    kavo::core::World world;
    kavo::net::NetworkManager network;
    kavo::net::ReplicationManager replication;

    explicit ReplicationSide(std::unique_ptr<UdpTransport> transport) {
        kavo::net::NetworkConfig config;
        config.tickRate = 0;  // every step sends: the round is what is measured
        network.Initialize(config, std::move(transport));
        kavo::net::RegisterTransformReplication(replication);
        kavo::net::network_system::Register(world, network, &replication, nullptr, false);
    }
};

constexpr double kFixedStep = 1.0 / 60.0;

// A server with `count` replicated Transforms and a client that has applied
// the first delta of all of them.
struct ReplicationSession {
    ReplicationSide server;
    ReplicationSide client;
    std::vector<kavo::EntityID> entities;

    explicit ReplicationSession(int count)
        : server(std::make_unique<UdpTransport>()), client(std::make_unique<UdpTransport>()) {
        auto* serverTransport = static_cast<UdpTransport*>(server.network.GetTransport());
        serverTransport->SetServerIdentity(kavo::net::ServerIdentity::Generate());
        if (!server.network.StartServer(0) ||
            !client.network.Connect("127.0.0.1", serverTransport->GetLocalPort())) {
            Fail("network managers could not start");
        }
        for (int i = 0; i < count; ++i) {
            const kavo::EntityID entity = server.world.CreateEntity();
            kavo::Transform transform;
            transform.position = {static_cast<float>(i), 0.0f, 0.0f};
            server.world.AddComponent(entity, transform);
            server.world.AddComponent(entity, kavo::core::Replicated{0});
            entities.push_back(entity);
        }
        const auto deadline = Clock::now() + std::chrono::seconds(5);
        while (client.replication.GetEntityMap().size() < entities.size()) {
            Step();
            if (Clock::now() > deadline) {
                Fail("replication did not start");
            }
        }
    }
    void Step() {
        server.network.Update(kFixedStep);
        client.network.Update(kFixedStep);
        server.world.RunSystems(kFixedStep);
        client.world.RunSystems(kFixedStep);
    }
};

// Moves every entity, then steps until the client has applied the delta.
bool ReplicationRound(ReplicationSession& session, float y) {
    for (const kavo::EntityID entity : session.entities) {
        session.server.world.GetComponent<kavo::Transform>(entity)->position.y = y;
    }
    const std::uint64_t applied = session.client.replication.GetDeltasApplied();
    session.server.world.RunSystems(kFixedStep);
    const auto start = Clock::now();
    while (session.client.replication.GetDeltasApplied() == applied) {
        session.server.network.Update(0.0);
        session.client.network.Update(0.0);
        session.client.world.RunSystems(kFixedStep);
        if (Seconds(start, Clock::now()) > kGiveUpSeconds) {
            return false;
        }
    }
    return true;
}

// The same records as one reliable ENet packet, decoded into an array.
bool EnetReplicationRound(EnetPair& pair, std::vector<kavo::Transform>& source,
                          std::vector<kavo::Transform>& mirror, float y) {
    constexpr std::size_t kRecord = sizeof(std::uint32_t) + 40;
    std::vector<std::uint8_t> bytes(source.size() * kRecord);
    for (std::size_t i = 0; i < source.size(); ++i) {
        source[i].position.y = y;
        const kavo::Transform& t = source[i];
        const float fields[10] = {t.position.x, t.position.y, t.position.z, t.rotation.x, t.rotation.y,
                                  t.rotation.z, t.rotation.w, t.scale.x,    t.scale.y,    t.scale.z};
        const auto id = static_cast<std::uint32_t>(i);
        std::memcpy(&bytes[i * kRecord], &id, sizeof id);
        std::memcpy(&bytes[i * kRecord + sizeof id], fields, sizeof fields);
    }
    (void)enet_peer_send(pair.toServer, 0, enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE));
    enet_host_flush(pair.client);
    const auto start = Clock::now();
    while (Seconds(start, Clock::now()) <= kGiveUpSeconds) {
        ENetEvent event;
        while (enet_host_service(pair.server, &event, 0) > 0) {
            if (event.type != ENET_EVENT_TYPE_RECEIVE) {
                continue;
            }
            const std::uint8_t* data = event.packet->data;
            for (std::size_t at = 0; at + kRecord <= event.packet->dataLength; at += kRecord) {
                std::uint32_t id = 0;
                float fields[10];
                std::memcpy(&id, data + at, sizeof id);
                std::memcpy(fields, data + at + sizeof id, sizeof fields);
                if (id < mirror.size()) {
                    mirror[id].position = {fields[0], fields[1], fields[2]};
                    mirror[id].rotation = glm::quat(fields[6], fields[3], fields[4], fields[5]);
                    mirror[id].scale = {fields[7], fields[8], fields[9]};
                }
            }
            enet_packet_destroy(event.packet);
            return true;
        }
        while (enet_host_service(pair.client, &event, 0) > 0) {
        }
    }
    return false;
}

// Seals and opens packets of the given lengths; how many opened.
int SealOpenPackets(SessionPair& pair, const std::vector<std::size_t>& sizes) {
    static const std::vector<std::uint8_t> bytes(UdpTransport::kChannelPacketBytes, 0x5A);
    int opened = 0;
    for (const std::size_t size : sizes) {
        pair.sealed.resize(kavo::net::kSealedOverhead + size);
        pair.sender.SealInto(bytes.data(), size, pair.sealed.data());
        opened += pair.receiver.Open(pair.sealed.data(), pair.sealed.size(), pair.opened) ? 1 : 0;
    }
    return opened;
}

// The lengths of the channel packets that carry one `payload`-byte reliable
// message, fragmented as the channel does.
std::vector<std::size_t> DeltaPacketSizes(std::size_t payload) {
    constexpr std::size_t kWhole = UdpTransport::kChannelPacketBytes - 15;  // packet and entry headers
    constexpr std::size_t kSlice = kWhole - 6;                               // and the fragment header
    std::vector<std::size_t> sizes;
    if (payload <= kWhole) {
        sizes.push_back(15 + payload);
    } else {
        for (std::size_t left = payload; left > 0; left -= std::min(left, kSlice)) {
            sizes.push_back(21 + std::min(left, kSlice));
        }
    }
    return sizes;
}

// The floor of one replication round: the delta's packets, and the bare
// acknowledgements the client sends. Those leave only once enough packets
// wait for one (not every round), so the floor seals one whenever the
// rounds so far owe a whole one at the measured rate.
struct RoundFloor {
    std::vector<std::size_t> delta;
    double acksPerRound = 0.0;
    double acksOwed = 0.0;
    int sealed = 0;  // packets sealed and opened so far
    // True when every packet of the round opened.
    bool Run(SessionPair& pair) {
        static const std::vector<std::size_t> ack = {kavo::net::ReliableChannel::kPacketHeaderSize};
        int expected = static_cast<int>(delta.size());
        int opened = SealOpenPackets(pair, delta);
        for (acksOwed += acksPerRound; acksOwed >= 1.0; acksOwed -= 1.0) {
            opened += SealOpenPackets(pair, ack);
            ++expected;
        }
        sealed += opened;
        return opened == expected;
    }
};

void BM_ReplicationVsEnet(benchmark::State& state) {
    const auto count = static_cast<int>(state.range(0));
    ReplicationSession session(count);
    EnetPair enet;
    SessionPair sessions;
    auto* serverTransport = static_cast<UdpTransport*>(session.server.network.GetTransport());
    auto* clientTransport = static_cast<UdpTransport*>(session.client.network.GetTransport());
    // Every round moves every entity, so each round's delta has one size:
    // the message's payload plus its 5-byte header. Untimed rounds measure
    // it and how often the client acknowledges alone (it sends nothing else
    // in these rounds).
    constexpr int kUntimedRounds = 96;
    float y = 0.0f;
    const std::uint64_t bytesBefore = session.server.replication.GetBytesOut();
    const std::uint64_t clientSentUntimed = clientTransport->GetDatagramsSent();
    for (int i = 0; i < kUntimedRounds; ++i) {
        y += 1.0f;
        if (!ReplicationRound(session, y)) {
            Fail("an untimed replication round did not arrive");
        }
    }
    RoundFloor floor;
    floor.delta = DeltaPacketSizes((session.server.replication.GetBytesOut() - bytesBefore) / kUntimedRounds + 5);
    floor.acksPerRound =
        static_cast<double>(clientTransport->GetDatagramsSent() - clientSentUntimed) / kUntimedRounds;
    std::vector<kavo::Transform> source(static_cast<std::size_t>(count));
    std::vector<kavo::Transform> mirror(source.size());
    Spent ours;
    Spent reference;
    Spent cipher;
    int oursDelivered = 0;
    int referenceDelivered = 0;
    int cipherRounds = 0;
    const std::uint64_t serverSentBefore = serverTransport->GetDatagramsSent();
    const std::uint64_t clientSentBefore = clientTransport->GetDatagramsSent();
    const std::uint64_t receiveCallsBefore =
        serverTransport->GetReceiveSystemCalls() + clientTransport->GetReceiveSystemCalls();
    for (auto _ : state) {
        y += 1.0f;
        const Stamp t0;
        oursDelivered += ReplicationRound(session, y) ? 1 : 0;
        const Stamp t1;
        referenceDelivered += EnetReplicationRound(enet, source, mirror, y) ? 1 : 0;
        const Stamp t2;
        cipherRounds += floor.Run(sessions) ? 1 : 0;
        const Stamp t3;
        ours.Add(t0, t1);
        reference.Add(t1, t2);
        cipher.Add(t2, t3);
    }
    if (cipherRounds != static_cast<int>(state.iterations())) {
        Fail("a sealed round did not open");
    }
    // Both receivers must hold the last round's value.
    const kavo::EntityID last = session.client.replication.GetEntityMap().at(session.server.world
                                    .GetComponent<kavo::core::Replicated>(session.entities.back())->netId);
    if (session.client.world.GetComponent<kavo::Transform>(last)->position.y != y || mirror.back().position.y != y) {
        Fail("a receiver missed the last round");
    }
    Report(state, ours.wall, oursDelivered, reference.wall, referenceDelivered, 1);
    ReportFloor(state, ours, oursDelivered, reference, referenceDelivered, cipher, cipherRounds, true);
    // Datagrams our two sides sent per round, against the floor's packets.
    const auto rounds = static_cast<double>(state.iterations());
    state.counters["datagrams_per_round"] =
        static_cast<double>(serverTransport->GetDatagramsSent() - serverSentBefore +
                            clientTransport->GetDatagramsSent() - clientSentBefore) /
        rounds;
    state.counters["acks_per_round"] =
        static_cast<double>(clientTransport->GetDatagramsSent() - clientSentBefore) / rounds;
    state.counters["floor_packets_per_round"] = static_cast<double>(floor.sealed) / rounds;
    state.counters["receive_calls_per_round"] =
        static_cast<double>(serverTransport->GetReceiveSystemCalls() + clientTransport->GetReceiveSystemCalls() -
                            receiveCallsBefore) /
        rounds;
}
BENCHMARK(BM_ReplicationVsEnet)->ArgName("entities")->Arg(64)->Arg(512)->MinTime(2.0);

}  // namespace
