#include "engine/net/transport/udp_socket.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/udp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <sys/uio.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "engine/net/transport/udp_receive_ring.h"

namespace kavo::net {

namespace {

// Whether sockets may receive ahead: 1 yes, 0 no, -1 not yet read from
// KAVO_NET_RECEIVE_AHEAD ("0" turns it off for the whole process).
std::atomic<int> g_receiveAheadAllowed{-1};

sockaddr_in MakeAddress(std::uint32_t address, std::uint16_t port) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = address;
    sa.sin_port = htons(port);
    return sa;
}

// One datagram of a sendmmsg/recvmmsg batch: its address and its one buffer.
mmsghdr BatchHeader(sockaddr_in& address, iovec& vector) {
    mmsghdr header{};
    header.msg_hdr.msg_name = &address;
    header.msg_hdr.msg_namelen = sizeof address;
    header.msg_hdr.msg_iov = &vector;
    header.msg_hdr.msg_iovlen = 1;
    return header;
}

}  // namespace

struct UdpSocket::ReceiveHeaders {
    static constexpr std::size_t kMaxPerCall = 64;
    struct Control {
        alignas(cmsghdr) std::uint8_t bytes[CMSG_SPACE(sizeof(int))];
    };
    sockaddr_in addresses[kMaxPerCall];
    iovec vectors[kMaxPerCall];
    mmsghdr headers[kMaxPerCall];
    Control controls[kMaxPerCall];
    // What the headers are set up for: the first `prepared` buffers, of
    // `capacity` bytes each, with or without coalescing.
    std::uint8_t* buffers[kMaxPerCall] = {};
    std::size_t capacity = 0;
    std::size_t prepared = 0;
    bool coalescing = false;
    // Headers the last call may have changed (the system writes the address
    // length, control length and flags of the messages it fills).
    std::size_t dirty = 0;

    void Prepare(std::uint8_t* const* from, std::size_t bufferBytes, std::size_t count, bool coalesce) {
        for (std::size_t i = 0; i < count; ++i) {
            buffers[i] = from[i];
            vectors[i].iov_base = from[i];
            vectors[i].iov_len = bufferBytes;
            headers[i] = BatchHeader(addresses[i], vectors[i]);
            if (coalesce) {
                headers[i].msg_hdr.msg_control = controls[i].bytes;
                headers[i].msg_hdr.msg_controllen = sizeof controls[i].bytes;
            }
        }
        capacity = bufferBytes;
        prepared = count;
        coalescing = coalesce;
        dirty = 0;
    }
    [[nodiscard]] bool IsPreparedFor(std::uint8_t* const* from, std::size_t bufferBytes, std::size_t count,
                                     bool coalesce) const {
        return capacity == bufferBytes && coalescing == coalesce && prepared >= count &&
               std::equal(from, from + count, buffers);
    }
    void ResetDirty() {
        for (std::size_t i = 0; i < dirty; ++i) {
            headers[i].msg_hdr.msg_namelen = sizeof addresses[i];
            headers[i].msg_hdr.msg_controllen = coalescing ? sizeof controls[i].bytes : 0;
            headers[i].msg_hdr.msg_flags = 0;
        }
        dirty = 0;
    }
};

UdpSocket::UdpSocket() = default;

UdpSocket::~UdpSocket() {
    Close();
}

bool UdpSocket::Open() {
    Close();
    m_segmentation = true;
    m_coalescing = false;
    m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_UDP);
    return m_fd >= 0;
}

bool UdpSocket::Bind(std::uint16_t port, std::uint32_t address) {
    const sockaddr_in sa = MakeAddress(address, port);
    return m_fd >= 0 && ::bind(m_fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0;
}

std::size_t UdpSocket::SetReceiveBufferBytes(std::size_t bytes) {
    if (m_fd < 0) {
        return 0;
    }
    const int asked = static_cast<int>(std::min<std::size_t>(bytes, 1u << 30));
    // The forced form passes net.core.rmem_max where the process holds the
    // right to; without it the plain form is capped there.
    if (::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUFFORCE, &asked, sizeof asked) != 0) {
        (void)::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &asked, sizeof asked);
    }
    int granted = 0;
    socklen_t length = sizeof granted;
    if (::getsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &granted, &length) != 0 || granted < 0) {
        return 0;
    }
    // Linux reports double the size asked: each datagram's bookkeeping is
    // charged to the buffer as well as its bytes.
    return static_cast<std::size_t>(granted);
}

void UdpSocket::Close() {
    // The ring lets go of the socket before its descriptor closes.
    m_ring.reset();
    m_heldCapacity = 0;
    m_plainReceiveCalls = 0;
    m_retiredRingCalls = 0;
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

std::optional<std::uint16_t> UdpSocket::LocalPort() const {
    sockaddr_in sa{};
    socklen_t length = sizeof sa;
    if (m_fd < 0 || ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&sa), &length) != 0) {
        return std::nullopt;
    }
    return ntohs(sa.sin_port);
}

bool UdpSocket::SendTo(std::uint32_t address, std::uint16_t port, const std::uint8_t* data, std::size_t size,
                       int& error) {
    const sockaddr_in sa = MakeAddress(address, port);
    ssize_t sent = -1;
    do {
        sent = ::sendto(m_fd, data, size, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&sa), sizeof sa);
    } while (sent < 0 && errno == EINTR);
    if (sent > 0) {
        return true;
    }
    error = sent < 0 ? errno : 0;
    return false;
}

template <typename CountFn>
std::size_t UdpSocket::SendMessages(mmsghdr* headers, std::size_t count, int& error, CountFn&& datagramsOf) {
    int sent = -1;
    do {
        sent = ::sendmmsg(m_fd, headers, static_cast<unsigned>(count), MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    if (sent <= 0) {
        error = sent < 0 ? errno : 0;
        return 0;
    }
    std::size_t datagrams = 0;
    for (int i = 0; i < sent; ++i) {
        datagrams += datagramsOf(static_cast<std::size_t>(i));
    }
    return datagrams;
}

std::size_t UdpSocket::SendSome(const OutgoingDatagram* datagrams, std::size_t count, int& error) {
    if (count == 1) {
        // A lone datagram (an acknowledgement, a message sent at once) goes
        // by sendto: the system then reads no message header or vector
        // array, and each system call is dear.
        const sockaddr_in sa = MakeAddress(datagrams->address, datagrams->port);
        ssize_t sent = -1;
        do {
            sent = ::sendto(m_fd, datagrams->data, datagrams->size, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&sa),
                            sizeof sa);
        } while (sent < 0 && errno == EINTR);
        if (sent < 0) {
            error = errno;
            return 0;
        }
        return 1;
    }
    if (m_segmentation) {
        bool groupFailed = false;
        const std::size_t sent = SendSegmented(datagrams, count, error, groupFailed);
        if (sent > 0) {
            return sent;
        }
        if (groupFailed && SegmentationUnsupported(error)) {
            m_segmentation = false;  // this system or route cannot cut datagrams for us
        }
        // Nothing left: one datagram per message below gives each its own result.
    }
    return SendPlain(datagrams, count, error);
}

bool UdpSocket::SegmentationUnsupported(int error) {
    return error == EINVAL || error == EIO || error == EOPNOTSUPP || error == ENOPROTOOPT;
}

std::size_t UdpSocket::SendPlain(const OutgoingDatagram* datagrams, std::size_t count, int& error) {
    constexpr std::size_t kMaxPerCall = 64;
    count = std::min(count, kMaxPerCall);
    sockaddr_in addresses[kMaxPerCall];
    iovec vectors[kMaxPerCall];
    mmsghdr headers[kMaxPerCall];
    for (std::size_t i = 0; i < count; ++i) {
        addresses[i] = MakeAddress(datagrams[i].address, datagrams[i].port);
        vectors[i].iov_base = const_cast<std::uint8_t*>(datagrams[i].data);
        vectors[i].iov_len = datagrams[i].size;
        headers[i] = BatchHeader(addresses[i], vectors[i]);
    }
    return SendMessages(headers, count, error, [](std::size_t) { return std::size_t{1}; });
}

std::size_t UdpSocket::SendSegmented(const OutgoingDatagram* datagrams, std::size_t count, int& error,
                                     bool& groupFailed) {
    // A run of datagrams to one address, all of one length but the last,
    // which may be shorter, leaves as one buffer that the kernel cuts into
    // the same datagrams (UDP segmentation offload): the send path, and on
    // loopback the receive path, run once for the run instead of per datagram.
    constexpr std::size_t kMaxPerCall = 64;
    constexpr std::size_t kMaxSegments = 64;           // the oldest kernels' limit
    constexpr std::size_t kMaxRunBytes = 65535 - 28;   // one IPv4 UDP packet's payload
    count = std::min(count, kMaxPerCall);
    struct Control {
        alignas(cmsghdr) std::uint8_t bytes[CMSG_SPACE(sizeof(std::uint16_t))];
    };
    sockaddr_in addresses[kMaxPerCall];
    iovec vectors[kMaxPerCall];
    mmsghdr headers[kMaxPerCall];
    Control controls[kMaxPerCall];
    std::size_t runs[kMaxPerCall];  // datagrams per message
    std::size_t messages = 0;
    for (std::size_t first = 0; first < count; ++messages) {
        const OutgoingDatagram& lead = datagrams[first];
        std::size_t end = first + 1;
        std::size_t bytes = lead.size;
        if (lead.size > 0) {
            while (end < count && end - first < kMaxSegments && datagrams[end].address == lead.address &&
                   datagrams[end].port == lead.port && datagrams[end].size > 0 &&
                   datagrams[end].size <= lead.size && bytes + datagrams[end].size <= kMaxRunBytes) {
                bytes += datagrams[end].size;
                if (datagrams[end++].size < lead.size) {
                    break;  // only the last of a run may be shorter
                }
            }
        }
        for (std::size_t i = first; i < end; ++i) {
            vectors[i].iov_base = const_cast<std::uint8_t*>(datagrams[i].data);
            vectors[i].iov_len = datagrams[i].size;
        }
        addresses[messages] = MakeAddress(lead.address, lead.port);
        headers[messages] = BatchHeader(addresses[messages], vectors[first]);
        headers[messages].msg_hdr.msg_iovlen = end - first;
        if (end - first > 1) {
            msghdr& header = headers[messages].msg_hdr;
            header.msg_control = controls[messages].bytes;
            header.msg_controllen = sizeof controls[messages].bytes;
            cmsghdr* control = CMSG_FIRSTHDR(&header);
            control->cmsg_level = SOL_UDP;
            control->cmsg_type = UDP_SEGMENT;
            control->cmsg_len = CMSG_LEN(sizeof(std::uint16_t));
            const auto segment = static_cast<std::uint16_t>(lead.size);
            std::memcpy(CMSG_DATA(control), &segment, sizeof segment);
        }
        runs[messages] = end - first;
        first = end;
    }
    groupFailed = runs[0] > 1;
    return SendMessages(headers, messages, error, [&](std::size_t message) { return runs[message]; });
}

bool UdpSocket::EnableReceiveCoalescing() {
    const int on = 1;
    m_coalescing = m_fd >= 0 && ::setsockopt(m_fd, IPPROTO_UDP, UDP_GRO, &on, sizeof on) == 0;
    return m_coalescing;
}

std::size_t UdpSocket::ReceiveBatch(std::uint8_t* const* buffers, std::size_t capacity, DatagramInfo* infos,
                                    std::size_t count) {
    count = std::min(count, ReceiveHeaders::kMaxPerCall);
    if (count == 0) {
        return 0;
    }
    if (!m_receive) {
        m_receive = std::make_unique<ReceiveHeaders>();
    }
    ReceiveHeaders& batch = *m_receive;
    if (batch.IsPreparedFor(buffers, capacity, count, m_coalescing)) {
        batch.ResetDirty();
    } else {
        batch.Prepare(buffers, capacity, count, m_coalescing);
    }
    int received = -1;
    do {
        received = ::recvmmsg(m_fd, batch.headers, static_cast<unsigned>(count), MSG_DONTWAIT, nullptr);
    } while (received < 0 && errno == EINTR);
    // A failed call is taken to have touched the first header at most.
    batch.dirty = received > 0 ? static_cast<std::size_t>(received) : 1;
    if (received <= 0) {
        return 0;
    }
    for (int i = 0; i < received; ++i) {
        msghdr& header = batch.headers[i].msg_hdr;
        // A datagram that did not fit is flagged rather than delivered cut.
        const bool truncated = (header.msg_flags & MSG_TRUNC) != 0;
        infos[i].size =
            truncated ? std::max<std::size_t>(batch.headers[i].msg_len, capacity + 1) : batch.headers[i].msg_len;
        infos[i].address = batch.addresses[i].sin_addr.s_addr;
        infos[i].port = ntohs(batch.addresses[i].sin_port);
        infos[i].segment = 0;
        if (m_coalescing && header.msg_controllen > 0) {
            for (cmsghdr* control = CMSG_FIRSTHDR(&header); control != nullptr;
                 control = CMSG_NXTHDR(&header, control)) {
                if (control->cmsg_level == SOL_UDP && control->cmsg_type == UDP_GRO) {
                    int segment = 0;
                    std::memcpy(&segment, CMSG_DATA(control), sizeof segment);
                    infos[i].segment = segment > 0 ? static_cast<std::size_t>(segment) : 0;
                }
            }
        }
    }
    return static_cast<std::size_t>(received);
}

void UdpSocket::PrepareHeldReceive(std::size_t capacity) {
    m_ring.reset();
    m_heldCapacity = capacity;
    if (m_fd >= 0 && capacity > 0 && IsReceiveAheadAllowed()) {
        m_ring = UdpReceiveRing::Create(m_fd, capacity, m_coalescing);
    }
    // Without a ring, and in one for bursts, the socket reads into these.
    m_heldBuffers.reset();
    if (!m_ring && capacity > 0) {
        m_heldBuffers = std::make_unique_for_overwrite<std::uint8_t[]>(kMaxHeld * capacity);
    }
}

std::size_t UdpSocket::ReceiveHeld(HeldDatagram* out, std::size_t count) {
    if (m_heldCapacity == 0) {
        return 0;
    }
    count = std::min(count, kMaxHeld);
    if (m_ring) {
        if (!m_ring->HasFailed()) {
            const std::size_t taken = m_ring->Take(out, count);
            if (taken == count || !m_ring->NeedsArm()) {
                return taken;
            }
            // A burst outran what is received ahead: read the rest here, as
            // many datagrams per system call as recvmmsg takes, and receive
            // ahead again once the socket is dry.
            if (!m_heldBuffers) {
                m_heldBuffers = std::make_unique_for_overwrite<std::uint8_t[]>(kMaxHeld * m_heldCapacity);
            }
            const std::size_t read = ReceiveHeldPlain(out + taken, count - taken);
            if (taken + read < count) {
                m_ring->Arm();
            }
            return taken + read;
        }
        // The system stopped receiving for us: read by ourselves from now on.
        m_retiredRingCalls += m_ring->GetSystemCalls();
        m_ring.reset();
        if (!m_heldBuffers) {
            m_heldBuffers = std::make_unique_for_overwrite<std::uint8_t[]>(kMaxHeld * m_heldCapacity);
        }
    }
    return ReceiveHeldPlain(out, count);
}

std::size_t UdpSocket::ReceiveHeldPlain(HeldDatagram* out, std::size_t count) {
    if (count == 0) {
        return 0;
    }
    std::uint8_t* buffers[kMaxHeld];
    for (std::size_t i = 0; i < count; ++i) {
        buffers[i] = m_heldBuffers.get() + i * m_heldCapacity;
    }
    DatagramInfo infos[kMaxHeld];
    ++m_plainReceiveCalls;
    const std::size_t received = ReceiveBatch(buffers, m_heldCapacity, infos, count);
    for (std::size_t i = 0; i < received; ++i) {
        out[i] = HeldDatagram{buffers[i], infos[i]};
    }
    return received;
}

void UdpSocket::ReleaseHeld() {
    if (m_ring) {
        m_ring->Release();
    }
}

bool UdpSocket::IsReceivingAhead() const {
    return m_ring && !m_ring->HasFailed();
}

std::uint64_t UdpSocket::GetHeldReceiveSystemCalls() const {
    return m_plainReceiveCalls + m_retiredRingCalls + (m_ring ? m_ring->GetSystemCalls() : 0);
}

void UdpSocket::SetReceiveAheadAllowed(bool allowed) {
    g_receiveAheadAllowed.store(allowed ? 1 : 0, std::memory_order_relaxed);
}

bool UdpSocket::IsReceiveAheadAllowed() {
    int allowed = g_receiveAheadAllowed.load(std::memory_order_relaxed);
    if (allowed < 0) {
        const char* setting = std::getenv("KAVO_NET_RECEIVE_AHEAD");
        allowed = setting != nullptr && std::strcmp(setting, "0") == 0 ? 0 : 1;
        g_receiveAheadAllowed.store(allowed, std::memory_order_relaxed);
    }
    return allowed == 1;
}

std::optional<DatagramInfo> UdpSocket::Receive(std::uint8_t* buffer, std::size_t capacity) {
    sockaddr_in sa{};
    socklen_t length = sizeof sa;
    ssize_t received = -1;
    do {
        // MSG_TRUNC: the result is the datagram's real length, so one that
        // did not fit is recognised instead of arriving cut.
        received = ::recvfrom(m_fd, buffer, capacity, MSG_TRUNC, reinterpret_cast<sockaddr*>(&sa), &length);
    } while (received < 0 && errno == EINTR);
    if (received < 0 || sa.sin_family != AF_INET) {
        return std::nullopt;
    }
    return DatagramInfo{static_cast<std::size_t>(received), sa.sin_addr.s_addr, ntohs(sa.sin_port)};
}

std::string UdpSocket::FormatAddress(std::uint32_t address, std::uint16_t port) {
    in_addr in{};
    in.s_addr = address;
    char text[INET_ADDRSTRLEN] = {};
    if (inet_ntop(AF_INET, &in, text, sizeof text) == nullptr) {
        return "?:" + std::to_string(port);
    }
    return std::string(text) + ":" + std::to_string(port);
}

std::optional<std::uint32_t> UdpSocket::ResolveIPv4(const std::string& host) {
    in_addr parsed{};
    if (::inet_pton(AF_INET, host.c_str(), &parsed) == 1) {
        return parsed.s_addr;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* results = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &results) != 0 || results == nullptr) {
        return std::nullopt;
    }
    const std::uint32_t address = reinterpret_cast<const sockaddr_in*>(results->ai_addr)->sin_addr.s_addr;
    ::freeaddrinfo(results);
    return address;
}

}  // namespace kavo::net
