#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/net/transport/udp_socket.h"

namespace kavo::net {

/// Receives ahead for one UDP socket through a completion ring the process
/// shares with the system (io_uring): one multishot receive stays armed and
/// the system copies each datagram into a free buffer of the ring as it
/// arrives. Finding that nothing waits, and taking what does, then reads
/// shared memory instead of making a system call; a system call is made
/// only to arm the receive again after it ended (all buffers taken, a
/// cancel) or to collect completions the system left for this thread to
/// post. The socket stays owned by its UdpSocket, which reads bursts beyond
/// what was received ahead by itself. One thread at a time.
class UdpReceiveRing {
public:
    /// Datagrams (or coalesced runs) received ahead of Take at most; then
    /// the receive ends (NeedsArm) and what arrives beyond them waits in the
    /// socket. Few, so that the buffers the system writes into are the ones
    /// last read, still in the processor's cache, and a burst is read the
    /// cheaper way, many datagrams per system call, by the owner.
    static constexpr std::size_t kAhead = 8;
    /// Datagrams one Take lends out at most.
    static constexpr std::size_t kMaxTake = 32;

    /// Sets up a ring for the bound socket `fd` whose buffers hold
    /// `capacity` bytes of datagram each (and the sender, and with
    /// `coalescing` the segment length), and arms the receive; none when the
    /// system offers no such ring or refuses any step (older kernels,
    /// sandboxes that forbid it).
    [[nodiscard]] static std::unique_ptr<UdpReceiveRing> Create(int fd, std::size_t capacity, bool coalescing);
    ~UdpReceiveRing();
    UdpReceiveRing(const UdpReceiveRing&) = delete;
    UdpReceiveRing& operator=(const UdpReceiveRing&) = delete;

    /// Gives the buffers of the last Take back, then fills `out` with up to
    /// `count` (at most kMaxTake) received datagrams, oldest first. Their bytes stay valid until
    /// the next Take or Release. Fewer than `count`: nothing else was
    /// received ahead (and none will be while NeedsArm).
    [[nodiscard]] std::size_t Take(HeldDatagram* out, std::size_t count);
    /// Gives the buffers of the last Take back to the system.
    void Release();
    /// The receive has ended (it ran out of buffers, say) and Take gives
    /// nothing beyond what it received: the owner reads the socket by
    /// itself until it is dry, then calls Arm.
    [[nodiscard]] bool NeedsArm() const;
    /// Arms the receive again; one system call. Datagrams waiting are
    /// received at once, for the next Take.
    void Arm();
    /// The system refused the receive for good (an error other than running
    /// out of buffers): the owner should read the socket by itself from now
    /// on. Nothing is lost; what the ring did not take waits in the socket.
    [[nodiscard]] bool HasFailed() const;
    /// System calls made since Create, arming included.
    [[nodiscard]] std::uint64_t GetSystemCalls() const;

private:
    struct Shared;  // the ring and its buffers; liburing stays in the .cpp
    explicit UdpReceiveRing(std::unique_ptr<Shared> shared);
    std::unique_ptr<Shared> m_shared;
};

}  // namespace kavo::net
