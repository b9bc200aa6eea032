#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

struct mmsghdr;

namespace kavo::net {

class UdpReceiveRing;

/// One received datagram's sender and real length (which may exceed the
/// buffer it was read into).
struct DatagramInfo {
    std::size_t size = 0;
    std::uint32_t address = 0;  // IPv4, network byte order
    std::uint16_t port = 0;     // host byte order
    /// With receive coalescing: the length of each of the datagrams that one
    /// buffer holds back to back (the last may be shorter); 0: one datagram.
    std::size_t segment = 0;
};

/// One received datagram, or run of coalesced datagrams, in a buffer the
/// socket lends out until its next ReceiveHeld, ReleaseHeld or Close.
struct HeldDatagram {
    const std::uint8_t* data = nullptr;
    DatagramInfo info;
};

/// One datagram to send: destination and bytes (not owned).
struct OutgoingDatagram {
    std::uint32_t address = 0;  // IPv4, network byte order
    std::uint16_t port = 0;     // host byte order
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
};

/// A non-blocking IPv4 UDP socket. Addresses are 32-bit values in network
/// byte order; ports are in host byte order.
class UdpSocket {
public:
    UdpSocket();
    ~UdpSocket();
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;

    /// Creates the socket (closing one already open). False when the system refuses.
    [[nodiscard]] bool Open();
    /// Binds to `address` (network byte order; 0: every local address) at
    /// `port` (0: any free port).
    [[nodiscard]] bool Bind(std::uint16_t port, std::uint32_t address = 0);
    /// Asks the system for a receive buffer of `bytes` (past the system's
    /// ordinary ceiling where the process may); the bytes it granted, 0 when
    /// they cannot be read.
    std::size_t SetReceiveBufferBytes(std::size_t bytes);
    void Close();
    [[nodiscard]] bool IsOpen() const { return m_fd >= 0; }
    /// The bound local port, or none when it cannot be read.
    [[nodiscard]] std::optional<std::uint16_t> LocalPort() const;

    /// Sends one datagram; false on failure, with the error in `error`.
    [[nodiscard]] bool SendTo(std::uint32_t address, std::uint16_t port, const std::uint8_t* data, std::size_t size,
                              int& error);
    /// Sends datagrams with as few system calls as the system allows. Calls
    /// result(index, error) for each datagram, error 0 when it was sent.
    template <typename ResultFn>
    void SendBatch(const OutgoingDatagram* datagrams, std::size_t count, ResultFn&& result) {
        std::size_t done = 0;
        while (done < count) {
            int error = 0;
            const std::size_t sent = SendSome(datagrams + done, count - done, error);
            for (std::size_t i = 0; i < sent; ++i) {
                result(done + i, 0);
            }
            done += sent;
            if (done < count && sent == 0) {
                result(done, error);  // this one failed; go on with the next
                ++done;
            }
        }
    }
    /// Reads up to `count` waiting datagrams, each into its own buffer of
    /// `capacity` bytes, with one system call; how many were read (0 when
    /// nothing waits or on an error). A datagram longer than its buffer
    /// reports a size above `capacity` (the excess is lost).
    [[nodiscard]] std::size_t ReceiveBatch(std::uint8_t* const* buffers, std::size_t capacity, DatagramInfo* infos,
                                           std::size_t count);
    /// Lets the system hand equal datagrams from one sender over together, in
    /// one ReceiveBatch buffer (UDP GRO); false when it cannot. Buffers then
    /// need room for kCoalescedBytes. Receive must not be used afterwards.
    bool EnableReceiveCoalescing();
    [[nodiscard]] bool IsCoalescing() const { return m_coalescing; }
    static constexpr std::size_t kCoalescedBytes = 65536;
    /// Calls fn(data, size) for each datagram of one ReceiveBatch buffer. A
    /// datagram longer than the buffer reports its real size (above
    /// `capacity`) with the bytes that fit; coalesced datagrams cut off by
    /// the end of the buffer are lost.
    template <typename Fn>
    static void ForEachDatagram(const std::uint8_t* buffer, std::size_t capacity, const DatagramInfo& info, Fn&& fn) {
        if (info.segment == 0) {
            fn(buffer, info.size);
            return;
        }
        const std::size_t held = std::min(info.size, capacity);
        for (std::size_t offset = 0; offset < held; offset += info.segment) {
            const std::size_t size = std::min(info.segment, held - offset);
            if (size < info.segment && info.size > capacity) {
                return;
            }
            fn(buffer + offset, size);
        }
    }
    /// Readies ReceiveHeld with buffers of `capacity` bytes each (a
    /// coalescing socket needs kCoalescedBytes: enable coalescing first).
    /// Where the process allows it (SetReceiveAheadAllowed) and the system
    /// offers a shared completion ring (io_uring), the socket then receives
    /// ahead: datagrams are copied into its buffers as they arrive, and a
    /// ReceiveHeld that finds nothing new costs no system call; a burst
    /// beyond what was received ahead is read with recvmmsg until the socket
    /// is dry. Otherwise, or when the system later refuses the ring, each
    /// ReceiveHeld reads with one recvmmsg. Once readied, receive only
    /// through ReceiveHeld.
    void PrepareHeldReceive(std::size_t capacity);
    /// Gives the buffers of the last call back, then lends up to `count`
    /// waiting datagrams (at most kMaxHeld) in the socket's own buffers; how
    /// many (fewer than `count`: nothing more waits now). A datagram longer
    /// than its buffer reports a size above HeldCapacity() (the excess is
    /// lost).
    [[nodiscard]] std::size_t ReceiveHeld(HeldDatagram* out, std::size_t count);
    /// Gives the buffers of the last ReceiveHeld back early.
    void ReleaseHeld();
    static constexpr std::size_t kMaxHeld = 32;
    [[nodiscard]] std::size_t HeldCapacity() const { return m_heldCapacity; }
    /// True while datagrams are received ahead through a completion ring.
    [[nodiscard]] bool IsReceivingAhead() const;
    /// System calls ReceiveHeld made since Open (recvmmsg, or arming and
    /// collecting the ring's receives).
    [[nodiscard]] std::uint64_t GetHeldReceiveSystemCalls() const;
    /// Process-wide: whether sockets readied later may receive ahead; on
    /// unless the environment sets KAVO_NET_RECEIVE_AHEAD=0. Off, every
    /// socket reads by itself, as on a system without the ring.
    static void SetReceiveAheadAllowed(bool allowed);
    [[nodiscard]] static bool IsReceiveAheadAllowed();

    /// Reads one waiting datagram into the buffer; none when nothing waits or
    /// on an error. A datagram longer than the buffer reports its real size
    /// (the excess is lost).
    [[nodiscard]] std::optional<DatagramInfo> Receive(std::uint8_t* buffer, std::size_t capacity);

    /// "a.b.c.d:port" for log lines.
    [[nodiscard]] static std::string FormatAddress(std::uint32_t address, std::uint16_t port);
    /// The IPv4 address of a dotted quad or a host name; none when neither resolves.
    [[nodiscard]] static std::optional<std::uint32_t> ResolveIPv4(const std::string& host);

private:
    // Sends from the front of the list; how many went (0 with `error` set).
    std::size_t SendSome(const OutgoingDatagram* datagrams, std::size_t count, int& error);
    // One message per datagram.
    std::size_t SendPlain(const OutgoingDatagram* datagrams, std::size_t count, int& error);
    // Runs of equal datagrams to one address as one message each; sets
    // `groupFailed` when the first message, holding several, was refused.
    std::size_t SendSegmented(const OutgoingDatagram* datagrams, std::size_t count, int& error, bool& groupFailed);
    [[nodiscard]] static bool SegmentationUnsupported(int error);
    // sendmmsg, retried on EINTR; `datagramsOf(i)` is how many datagrams
    // message i carries. How many datagrams went (0 with `error` set).
    template <typename CountFn>
    std::size_t SendMessages(mmsghdr* headers, std::size_t count, int& error, CountFn&& datagramsOf);

    // The message headers of ReceiveBatch, kept between calls: most calls
    // read few datagrams or none, and setting up a whole batch of headers
    // each time would cost as much as the system call.
    struct ReceiveHeaders;

    // ReceiveHeld without a ring: recvmmsg into kMaxHeld buffers of ours.
    std::size_t ReceiveHeldPlain(HeldDatagram* out, std::size_t count);

    int m_fd = -1;
    bool m_segmentation = true;  // cleared for good once the system refuses it
    bool m_coalescing = false;
    std::unique_ptr<ReceiveHeaders> m_receive;
    std::size_t m_heldCapacity = 0;
    std::unique_ptr<UdpReceiveRing> m_ring;             // while receiving ahead
    std::unique_ptr<std::uint8_t[]> m_heldBuffers;      // kMaxHeld of m_heldCapacity: no ring, or a burst
    std::uint64_t m_plainReceiveCalls = 0;
    std::uint64_t m_retiredRingCalls = 0;  // of a ring given up
};

}  // namespace kavo::net
