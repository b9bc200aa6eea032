#include "engine/net/transport/udp_socket.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <thread>
#include <tuple>
#include <vector>

#include "engine/net/transport/udp_receive_ring.h"
#include "tests/net/receive_ahead_scope.h"

namespace kavo::net {
namespace {

using Bytes = std::vector<std::uint8_t>;
using loopback::ReceiveAheadScope;

const std::uint32_t kLoopback = htonl(INADDR_LOOPBACK);

Bytes Pattern(std::size_t size, std::uint8_t seed) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>(seed + i * 31);
    }
    return bytes;
}

struct Bound {
    UdpSocket socket;
    std::uint16_t port = 0;
    explicit Bound(bool coalescing = false) {
        EXPECT_TRUE(socket.Open());
        EXPECT_TRUE(socket.Bind(0));
        if (coalescing) {
            EXPECT_TRUE(socket.EnableReceiveCoalescing());
        }
        port = socket.LocalPort().value_or(0);
    }
};

// Sends the datagrams as one batch; the error of each, 0 when it went.
std::vector<int> SendAll(UdpSocket& socket, const std::vector<OutgoingDatagram>& datagrams) {
    std::vector<int> errors(datagrams.size(), -1);
    socket.SendBatch(datagrams.data(), datagrams.size(), [&](std::size_t index, int error) { errors[index] = error; });
    return errors;
}

// Every datagram that arrives within a short wait, split as a receiver splits them.
std::vector<Bytes> ReceiveAll(UdpSocket& socket, std::size_t expected) {
    constexpr std::size_t kBuffers = 8;
    const std::size_t capacity = socket.IsCoalescing() ? UdpSocket::kCoalescedBytes : 1400;
    std::vector<std::uint8_t> storage(kBuffers * capacity);
    std::uint8_t* buffers[kBuffers];
    for (std::size_t i = 0; i < kBuffers; ++i) {
        buffers[i] = storage.data() + i * capacity;
    }
    std::vector<Bytes> out;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (out.size() < expected && std::chrono::steady_clock::now() < deadline) {
        DatagramInfo infos[kBuffers];
        const std::size_t count = socket.ReceiveBatch(buffers, capacity, infos, kBuffers);
        if (count == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        for (std::size_t i = 0; i < count; ++i) {
            UdpSocket::ForEachDatagram(buffers[i], capacity, infos[i], [&](const std::uint8_t* data, std::size_t size) {
                out.emplace_back(data, data + size);
            });
        }
    }
    return out;
}

// Runs of equal datagrams to one address leave as one buffer the system
// cuts up; whatever the receiver (plain or coalescing), the same datagrams
// arrive in the same order, a shorter one closing a run included.
TEST(UdpSocketTest, BatchesArriveAsTheSameDatagramsInOrder) {
    const std::vector<std::vector<std::size_t>> cases = {
        {1265, 1265, 1265, 1265, 1265, 300},      // a run with a shorter last
        {1400, 1400, 1400},                       // full-sized
        {100, 200, 200, 50, 50, 7},               // runs that grow break the run
        std::vector<std::size_t>(60, 1265),       // more than one IPv4 packet's payload
        {1, 1, 1, 1},                             // tiny
    };
    for (const bool coalescing : {false, true}) {
        for (const auto& sizes : cases) {
            SCOPED_TRACE(testing::Message() << (coalescing ? "coalescing" : "plain") << ", " << sizes.size()
                                            << " datagrams from " << sizes.front() << " bytes");
            Bound sender;
            Bound receiver(coalescing);
            std::vector<Bytes> sent;
            std::vector<OutgoingDatagram> list;
            for (std::size_t i = 0; i < sizes.size(); ++i) {
                sent.push_back(Pattern(sizes[i], static_cast<std::uint8_t>(i)));
            }
            for (const Bytes& bytes : sent) {
                list.push_back(OutgoingDatagram{kLoopback, receiver.port, bytes.data(), bytes.size()});
            }
            EXPECT_EQ(SendAll(sender.socket, list), std::vector<int>(sizes.size(), 0));
            EXPECT_EQ(ReceiveAll(receiver.socket, sent.size()), sent);
        }
    }
}

TEST(UdpSocketTest, ABatchToTwoAddressesReachesEach) {
    Bound sender;
    Bound first(true);
    Bound second(true);
    std::vector<Bytes> toFirst;
    std::vector<Bytes> toSecond;
    std::vector<OutgoingDatagram> list;
    for (std::uint8_t i = 0; i < 12; ++i) {
        // Alternating pairs: runs end where the address changes.
        auto& bucket = (i / 2) % 2 == 0 ? toFirst : toSecond;
        bucket.push_back(Pattern(900, i));
    }
    std::size_t a = 0;
    std::size_t b = 0;
    for (std::uint8_t i = 0; i < 12; ++i) {
        const Bytes& bytes = (i / 2) % 2 == 0 ? toFirst[a++] : toSecond[b++];
        const std::uint16_t port = (i / 2) % 2 == 0 ? first.port : second.port;
        list.push_back(OutgoingDatagram{kLoopback, port, bytes.data(), bytes.size()});
    }
    EXPECT_EQ(SendAll(sender.socket, list), std::vector<int>(12, 0));
    EXPECT_EQ(ReceiveAll(first.socket, toFirst.size()), toFirst);
    EXPECT_EQ(ReceiveAll(second.socket, toSecond.size()), toSecond);
}

// A run the system refuses as a whole is retried datagram by datagram, so
// each gets its own result: here every one fails (broadcast without
// SO_BROADCAST) and each failure is reported.
TEST(UdpSocketTest, ARefusedRunReportsEveryDatagram) {
    Bound sender;
    const Bytes bytes = Pattern(500, 1);
    const std::vector<OutgoingDatagram> list(5, OutgoingDatagram{INADDR_BROADCAST, 9, bytes.data(), bytes.size()});
    const std::vector<int> errors = SendAll(sender.socket, list);
    ASSERT_EQ(errors.size(), 5u);
    for (const int error : errors) {
        EXPECT_EQ(error, EACCES);
    }
}

// The socket descriptor bound to `port` in this process.
int FindSocket(std::uint16_t port) {
    for (int fd = 3; fd < 4096; ++fd) {
        sockaddr_in sa{};
        socklen_t length = sizeof sa;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &length) == 0 && sa.sin_family == AF_INET &&
            ntohs(sa.sin_port) == port) {
            return fd;
        }
    }
    return -1;
}

// When the system cannot cut a run for this socket (here: checksums turned
// off, which segmentation needs), the datagrams still go, one by one.
TEST(UdpSocketTest, WithoutSegmentationRunsStillArrive) {
    Bound sender;
    Bound receiver;
    const int fd = FindSocket(sender.port);
    ASSERT_GE(fd, 0);
    const int on = 1;
    ASSERT_EQ(::setsockopt(fd, SOL_SOCKET, SO_NO_CHECK, &on, sizeof on), 0);
    for (int round = 0; round < 2; ++round) {
        std::vector<Bytes> sent;
        for (std::uint8_t i = 0; i < 6; ++i) {
            sent.push_back(Pattern(1000, static_cast<std::uint8_t>(round * 10 + i)));
        }
        std::vector<OutgoingDatagram> list;
        for (const Bytes& bytes : sent) {
            list.push_back(OutgoingDatagram{kLoopback, receiver.port, bytes.data(), bytes.size()});
        }
        EXPECT_EQ(SendAll(sender.socket, list), std::vector<int>(6, 0));
        EXPECT_EQ(ReceiveAll(receiver.socket, sent.size()), sent);
    }
}

// The receive headers are kept between calls: what one call's datagrams
// wrote into them (address, control data, flags) never leaks into the next.
// Calls on the same buffers alternate a run one sender sent together, a lone
// datagram of another sender, a datagram too long for its buffer and nothing.
TEST(UdpSocketTest, BatchReceivesOnTheSameBuffersKeepNothingOfTheLastCall) {
    for (const bool coalescing : {true, false}) {
        Bound receiver(coalescing);
        Bound a;
        Bound b;
        const std::size_t capacity = coalescing ? UdpSocket::kCoalescedBytes : 1400;
        constexpr std::size_t kBuffers = 4;
        std::vector<std::uint8_t> storage(kBuffers * capacity);
        std::uint8_t* buffers[kBuffers];
        for (std::size_t i = 0; i < kBuffers; ++i) {
            buffers[i] = storage.data() + i * capacity;
        }
        // Each datagram that arrives within a short wait: its sender's port
        // and bytes (an overlong one, reported with a size above the buffer's,
        // as no bytes).
        const auto receive = [&](std::size_t expected) {
            std::vector<std::pair<std::uint16_t, Bytes>> out;
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
            while (out.size() < expected && std::chrono::steady_clock::now() < deadline) {
                DatagramInfo infos[kBuffers];
                const std::size_t count = receiver.socket.ReceiveBatch(buffers, capacity, infos, kBuffers);
                for (std::size_t i = 0; i < count; ++i) {
                    UdpSocket::ForEachDatagram(buffers[i], capacity, infos[i], [&](const std::uint8_t* data,
                                                                                    std::size_t size) {
                        out.emplace_back(infos[i].port, size > capacity ? Bytes{} : Bytes(data, data + size));
                    });
                }
            }
            return out;
        };
        for (std::uint8_t round = 0; round < 3; ++round) {
            const std::vector<Bytes> run = {Pattern(500, round), Pattern(500, round + 1), Pattern(300, round + 2)};
            std::vector<OutgoingDatagram> list;
            for (const Bytes& bytes : run) {
                list.push_back(OutgoingDatagram{kLoopback, receiver.port, bytes.data(), bytes.size()});
            }
            ASSERT_EQ(SendAll(a.socket, list), std::vector<int>(3, 0));
            EXPECT_EQ(receive(3), (std::vector<std::pair<std::uint16_t, Bytes>>{
                                      {a.port, run[0]}, {a.port, run[1]}, {a.port, run[2]}}))
                << coalescing << " " << int(round);

            const Bytes lone = Pattern(200, round + 3);
            int error = 0;
            ASSERT_TRUE(b.socket.SendTo(kLoopback, receiver.port, lone.data(), lone.size(), error));
            EXPECT_EQ(receive(1), (std::vector<std::pair<std::uint16_t, Bytes>>{{b.port, lone}}))
                << coalescing << " " << int(round);

            const Bytes overlong = Pattern(capacity + 100, round);
            if (!coalescing) {  // a coalescing buffer holds any datagram
                ASSERT_TRUE(b.socket.SendTo(kLoopback, receiver.port, overlong.data(), overlong.size(), error));
                EXPECT_EQ(receive(1), (std::vector<std::pair<std::uint16_t, Bytes>>{{b.port, Bytes{}}}));
            }
            DatagramInfo infos[kBuffers];
            EXPECT_EQ(receiver.socket.ReceiveBatch(buffers, capacity, infos, kBuffers), 0u);
        }
    }
}

// How one receive buffer is split: exact datagram lengths.
TEST(UdpSocketTest, ForEachDatagramSplitsABufferByItsSegmentLength) {
    struct Case {
        std::size_t size;
        std::size_t segment;
        std::size_t capacity;
        std::vector<std::size_t> lengths;
    };
    const std::vector<Case> cases = {
        {700, 0, 1400, {700}},               // one datagram
        {1500, 0, 1400, {1500}},             // too long for the buffer: its real length
        {250, 100, 1000, {100, 100, 50}},    // a shorter last
        {300, 100, 1000, {100, 100, 100}},   // equal lengths
        {1001, 100, 1000, {100, 100, 100, 100, 100, 100, 100, 100, 100, 100}},  // cut: the partial one is lost
        {1001, 300, 1000, {300, 300, 300}},  // cut inside the fourth
    };
    std::vector<std::uint8_t> buffer(1000);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << " bytes of " << c.segment);
        std::vector<std::size_t> lengths;
        std::vector<std::size_t> offsets;
        UdpSocket::ForEachDatagram(buffer.data(), c.capacity, DatagramInfo{c.size, 0, 0, c.segment},
                                   [&](const std::uint8_t* data, std::size_t size) {
                                       offsets.push_back(static_cast<std::size_t>(data - buffer.data()));
                                       lengths.push_back(size);
                                   });
        EXPECT_EQ(lengths, c.lengths);
        for (std::size_t i = 0; i < offsets.size(); ++i) {
            EXPECT_EQ(offsets[i], i * (c.segment == 0 ? 0 : c.segment));
        }
    }
}


// What ReceiveHeld lends, as a receiver sees it: each datagram's sender,
// whether it fitted its buffer, and its bytes (none when it did not fit).
using Arrival = std::tuple<std::uint16_t, bool, Bytes>;

// Every datagram ReceiveHeld lends within a short wait, up to `expected`.
std::vector<Arrival> ReceiveHeldAll(UdpSocket& socket, std::size_t expected) {
    std::vector<Arrival> out;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (out.size() < expected && std::chrono::steady_clock::now() < deadline) {
        HeldDatagram held[UdpSocket::kMaxHeld];
        const std::size_t count = socket.ReceiveHeld(held, UdpSocket::kMaxHeld);
        for (std::size_t i = 0; i < count; ++i) {
            UdpSocket::ForEachDatagram(held[i].data, socket.HeldCapacity(), held[i].info,
                                       [&](const std::uint8_t* data, std::size_t size) {
                const bool fits = size <= socket.HeldCapacity();
                out.emplace_back(held[i].info.port, fits, fits ? Bytes(data, data + size) : Bytes{});
            });
        }
        if (count == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    return out;
}

// A socket readied for ReceiveHeld, receiving ahead or not.
struct HeldReceiver {
    ReceiveAheadScope scope;
    Bound bound;
    explicit HeldReceiver(bool ahead, bool coalescing = false) : scope(ahead), bound(coalescing) {
        bound.socket.PrepareHeldReceive(coalescing ? UdpSocket::kCoalescedBytes : 1400);
        EXPECT_EQ(bound.socket.IsReceivingAhead(), ahead) << "this system offers no receive ring";
    }
};

// Received ahead into shared buffers or read by recvmmsg, the same
// datagrams arrive with their senders, round after round on reused buffers:
// a run one sender sent together, a lone datagram of another, an empty one,
// and one too long for its buffer, flagged rather than cut.
TEST(UdpSocketTest, HeldReceivesLendEveryDatagramWithItsSenderAheadOrNot) {
    for (const bool ahead : {false, true}) {
        for (const bool coalescing : {false, true}) {
            SCOPED_TRACE(testing::Message() << (ahead ? "ahead" : "plain") << (coalescing ? ", coalescing" : ""));
            HeldReceiver receiver(ahead, coalescing);
            UdpSocket& socket = receiver.bound.socket;
            Bound a;
            Bound b;
            // More rounds than buffers received ahead: each buffer is lent again.
            for (std::uint8_t round = 0; round < 8; ++round) {
                const std::vector<Bytes> run = {Pattern(500, round), Pattern(500, round + 1), Pattern(300, round + 2)};
                std::vector<OutgoingDatagram> list;
                for (const Bytes& bytes : run) {
                    list.push_back(OutgoingDatagram{kLoopback, receiver.bound.port, bytes.data(), bytes.size()});
                }
                ASSERT_EQ(SendAll(a.socket, list), std::vector<int>(3, 0));
                const Bytes lone = Pattern(200, round + 3);
                int error = 0;
                ASSERT_TRUE(b.socket.SendTo(kLoopback, receiver.bound.port, lone.data(), lone.size(), error));
                (void)b.socket.SendTo(kLoopback, receiver.bound.port, lone.data(), 0, error);
                std::vector<Arrival> expected = {{a.port, true, run[0]}, {a.port, true, run[1]}, {a.port, true, run[2]},
                                                 {b.port, true, lone},   {b.port, true, Bytes{}}};
                if (!coalescing) {  // a coalescing buffer holds any datagram
                    const Bytes overlong = Pattern(1500, round);
                    ASSERT_TRUE(b.socket.SendTo(kLoopback, receiver.bound.port, overlong.data(), overlong.size(), error));
                    expected.emplace_back(b.port, false, Bytes{});
                }
                EXPECT_EQ(ReceiveHeldAll(socket, expected.size()), expected) << int(round);
            }
            HeldDatagram held[UdpSocket::kMaxHeld];
            EXPECT_EQ(socket.ReceiveHeld(held, UdpSocket::kMaxHeld), 0u);
        }
    }
}

// Finding nothing reads the shared ring when receiving ahead; without it,
// each look is a system call.
TEST(UdpSocketTest, FindingNothingCostsASystemCallOnlyWithoutReceivingAhead) {
    for (const bool ahead : {false, true}) {
        SCOPED_TRACE(ahead ? "ahead" : "plain");
        HeldReceiver receiver(ahead);
        UdpSocket& socket = receiver.bound.socket;
        const std::uint64_t before = socket.GetHeldReceiveSystemCalls();
        HeldDatagram held[UdpSocket::kMaxHeld];
        for (int i = 0; i < 100; ++i) {
            EXPECT_EQ(socket.ReceiveHeld(held, UdpSocket::kMaxHeld), 0u);
        }
        EXPECT_EQ(socket.GetHeldReceiveSystemCalls() - before, ahead ? 0u : 100u);
    }
}

// A burst several times what is received ahead (the receive runs out of
// buffers and is armed again) arrives whole and in order.
TEST(UdpSocketTest, ABurstBeyondWhatIsReceivedAheadArrivesWholeAndInOrder) {
    constexpr std::size_t kBurst = 6 * UdpReceiveRing::kAhead + 5;
    for (const bool ahead : {false, true}) {
        SCOPED_TRACE(ahead ? "ahead" : "plain");
        HeldReceiver receiver(ahead);
        Bound sender;
        std::vector<Arrival> expected;
        for (std::size_t i = 0; i < kBurst; ++i) {
            const Bytes bytes = Pattern(64 + i % 5, static_cast<std::uint8_t>(i));
            int error = 0;
            ASSERT_TRUE(sender.socket.SendTo(kLoopback, receiver.bound.port, bytes.data(), bytes.size(), error));
            expected.emplace_back(sender.port, true, bytes);
        }
        EXPECT_EQ(ReceiveHeldAll(receiver.bound.socket, kBurst), expected);
    }
}

// A socket readied on one thread and read on another receives there (while
// the first thread waits in the system), and on the first thread again.
TEST(UdpSocketTest, AnotherThreadCanTakeOverTheReceiving) {
    for (const bool ahead : {false, true}) {
        SCOPED_TRACE(ahead ? "ahead" : "plain");
        HeldReceiver receiver(ahead);
        Bound sender;
        const auto exchange = [&](std::uint8_t seed) {
            std::vector<Arrival> expected;
            for (std::uint8_t i = 0; i < 3; ++i) {
                const Bytes bytes = Pattern(100, static_cast<std::uint8_t>(seed + i));
                int error = 0;
                EXPECT_TRUE(sender.socket.SendTo(kLoopback, receiver.bound.port, bytes.data(), bytes.size(), error));
                expected.emplace_back(sender.port, true, bytes);
                EXPECT_EQ(ReceiveHeldAll(receiver.bound.socket, 1), std::vector<Arrival>{expected.back()});
            }
        };
        std::thread worker([&] { exchange(10); });
        worker.join();
        exchange(20);
    }
}

// Closing lets go of the port at once, so it can be bound again, as a
// restarted server does.
TEST(UdpSocketTest, AClosedSocketsPortBindsAgainAtOnce) {
    for (const bool ahead : {false, true}) {
        SCOPED_TRACE(ahead ? "ahead" : "plain");
        std::uint16_t port = 0;
        {
            HeldReceiver receiver(ahead);
            port = receiver.bound.port;
            receiver.bound.socket.Close();
        }
        UdpSocket again;
        ASSERT_TRUE(again.Open());
        EXPECT_TRUE(again.Bind(port));
    }
}

}  // namespace
}  // namespace kavo::net
