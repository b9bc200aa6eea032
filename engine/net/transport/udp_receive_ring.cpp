#include "engine/net/transport/udp_receive_ring.h"

#include <liburing.h>
#include <netinet/in.h>
#include <netinet/udp.h>
#include <sys/mman.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

namespace kavo::net {

namespace {

constexpr unsigned kSubmissions = 4;  // an arm, and a cancel of the arm before it
// Buffers: those offered to the system, and those a Take lends out, whose
// places in the offer are filled at once so receiving ahead goes on.
constexpr std::size_t kOffered = UdpReceiveRing::kAhead;
constexpr std::size_t kSlots = kOffered + UdpReceiveRing::kMaxTake;
// Every completion but the ends of arms fills an offered buffer, and Take
// reads them off before offering more: the completion ring never overflows.
constexpr unsigned kCompletions = 4 * kOffered;
constexpr unsigned short kGroup = 0;
constexpr std::uint64_t kCancelTag = ~std::uint64_t{0};
constexpr std::size_t kControlBytes = CMSG_SPACE(sizeof(int));

void* MapAnonymous(std::size_t bytes) {
    void* memory = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return memory == MAP_FAILED ? nullptr : memory;
}

}  // namespace

struct UdpReceiveRing::Shared {
    io_uring ring{};
    bool ringReady = false;
    io_uring_buf_ring* bufferRing = nullptr;  // the buffers offered, taken in order
    std::size_t bufferRingBytes = 0;
    std::size_t offered = 0;
    std::uint8_t* buffers = nullptr;  // kSlots buffers
    std::size_t buffersBytes = 0;
    std::size_t stride = 0;  // bytes per buffer
    // Buffers neither offered nor lent, the last given back on top: the
    // next offered is the one most likely still in the cache.
    std::uint16_t spare[kSlots] = {};
    std::size_t spareCount = 0;
    // The layout each receive gives its buffer: a fixed header, the sender,
    // the control data, then the datagram.
    msghdr layout{};
    int fd = -1;
    std::size_t capacity = 0;
    bool coalescing = false;
    // The receive in force: its tag (each arm gets a new one), whether it is
    // still armed, and the thread whose system calls complete it.
    std::uint64_t generation = 0;
    bool armed = false;
    std::thread::id owner;
    bool failed = false;
    // Buffers lent out by the last Take.
    std::uint16_t held[UdpReceiveRing::kMaxTake] = {};
    std::size_t heldCount = 0;
    std::uint64_t systemCalls = 0;

    ~Shared() {
        if (ringReady) {
            Disarm();
            io_uring_queue_exit(&ring);
        }
        if (bufferRing != nullptr) {
            ::munmap(bufferRing, bufferRingBytes);
        }
        if (buffers != nullptr) {
            ::munmap(buffers, buffersBytes);
        }
    }

    bool Setup(int socket, std::size_t bytes, bool coalesce) {
        fd = socket;
        capacity = bytes;
        coalescing = coalesce;
        io_uring_params params{};
        // Completions are posted when this thread next leaves the kernel
        // (or asks), never by interrupting it; the flag tells a caller that
        // finds the ring empty whether it should ask.
        params.flags = IORING_SETUP_CQSIZE | IORING_SETUP_COOP_TASKRUN | IORING_SETUP_TASKRUN_FLAG;
        params.cq_entries = kCompletions;
        if (io_uring_queue_init_params(kSubmissions, &ring, &params) < 0) {
            return false;
        }
        ringReady = true;
        if ((params.features & IORING_FEAT_NODROP) == 0) {
            return false;  // a dropped completion would lose its buffer for good
        }
        bufferRingBytes = kOffered * sizeof(io_uring_buf);
        bufferRing = static_cast<io_uring_buf_ring*>(MapAnonymous(bufferRingBytes));
        layout.msg_namelen = sizeof(sockaddr_in);
        layout.msg_controllen = coalescing ? kControlBytes : 0;
        const std::size_t header = sizeof(io_uring_recvmsg_out) + layout.msg_namelen + layout.msg_controllen;
        stride = (header + capacity + 63) & ~std::size_t{63};
        buffersBytes = kSlots * stride;
        buffers = static_cast<std::uint8_t*>(MapAnonymous(buffersBytes));
        if (bufferRing == nullptr || buffers == nullptr) {
            return false;
        }
        io_uring_buf_reg registration{};
        registration.ring_addr = reinterpret_cast<std::uintptr_t>(bufferRing);
        registration.ring_entries = kOffered;
        registration.bgid = kGroup;
        if (io_uring_register_buf_ring(&ring, &registration, 0) != 0) {
            return false;
        }
        io_uring_buf_ring_init(bufferRing);
        for (std::size_t i = kSlots; i-- > 0;) {
            spare[spareCount++] = static_cast<std::uint16_t>(i);
        }
        Offer();
        if (!Arm()) {
            return false;
        }
        // A system without multishot receives refuses the arm at once.
        io_uring_cqe* first = nullptr;
        return !(io_uring_peek_cqe(&ring, &first) == 0 && first != nullptr && first->res < 0 &&
                 (first->flags & IORING_CQE_F_MORE) == 0);
    }

    // Cancels the receive and waits (briefly) until it has ended, so the
    // socket is released with its descriptor: a port closed by its owner is
    // free to bind again at once, as without a ring.
    void Disarm() {
        io_uring_sqe* cancel = armed ? io_uring_get_sqe(&ring) : nullptr;
        if (cancel == nullptr) {
            return;
        }
        io_uring_prep_cancel64(cancel, generation, 0);
        io_uring_sqe_set_data64(cancel, kCancelTag);
        if (io_uring_submit(&ring) != 1) {
            return;
        }
        // The end is posted by the thread that armed the receive; when that
        // is not this one, it may never come: give up after a short wait.
        // Completions before the end are passed over (at most one per buffer).
        for (int timeouts = 0; armed && timeouts < 5;) {
            __kernel_timespec timeout{0, 10'000'000};
            io_uring_cqe* cqe = nullptr;
            if (io_uring_wait_cqe_timeout(&ring, &cqe, &timeout) != 0 || cqe == nullptr) {
                ++timeouts;
                continue;
            }
            if (io_uring_cqe_get_data64(cqe) == generation && (cqe->flags & IORING_CQE_F_MORE) == 0) {
                armed = false;
            }
            io_uring_cqe_seen(&ring, cqe);
        }
    }

    // Offers spare buffers until kOffered are offered.
    void Offer() {
        int added = 0;
        for (; offered < kOffered && spareCount > 0; ++offered, ++added) {
            const std::uint16_t id = spare[--spareCount];
            io_uring_buf_ring_add(bufferRing, buffers + id * stride, static_cast<unsigned>(stride), id,
                                  io_uring_buf_ring_mask(kOffered), added);
        }
        if (added > 0) {
            io_uring_buf_ring_advance(bufferRing, added);
        }
    }

    // Arms a new receive owned by this thread; one system call. A receive
    // still armed by another thread is cancelled in the same call: only its
    // thread's system calls would complete it.
    bool Arm() {
        if (armed) {
            io_uring_sqe* cancel = io_uring_get_sqe(&ring);
            if (cancel == nullptr) {
                return false;
            }
            io_uring_prep_cancel64(cancel, generation, 0);
            io_uring_sqe_set_data64(cancel, kCancelTag);
        }
        io_uring_sqe* receive = io_uring_get_sqe(&ring);
        if (receive == nullptr) {
            return false;
        }
        // MSG_TRUNC: the real length of a datagram longer than its buffer is
        // reported, so it is recognised instead of arriving cut.
        io_uring_prep_recvmsg_multishot(receive, fd, &layout, MSG_TRUNC);
        receive->flags |= IOSQE_BUFFER_SELECT;
        receive->buf_group = kGroup;
        io_uring_sqe_set_data64(receive, ++generation);
        ++systemCalls;
        const int submitted = io_uring_submit(&ring);
        armed = submitted > 0 && static_cast<unsigned>(submitted) == (armed ? 2u : 1u);
        owner = std::this_thread::get_id();
        return armed;
    }

    // Reads received datagrams off the completion ring into `out`.
    std::size_t Collect(HeldDatagram* out, std::size_t count) {
        if (io_uring_cq_ready(&ring) == 0) {
            // The system may hold completions it leaves this thread to post
            // (or that did not fit); only then is a system call worth making.
            if ((IO_URING_READ_ONCE(*ring.sq.kflags) & (IORING_SQ_TASKRUN | IORING_SQ_CQ_OVERFLOW)) == 0) {
                return 0;
            }
            ++systemCalls;
            (void)io_uring_get_events(&ring);
        }
        std::size_t taken = 0;
        unsigned seen = 0;
        unsigned head = 0;
        io_uring_cqe* cqe = nullptr;
        io_uring_for_each_cqe(&ring, head, cqe) {
            if (taken == count) {
                break;
            }
            ++seen;
            const std::uint64_t tag = io_uring_cqe_get_data64(cqe);
            if (tag == kCancelTag) {
                continue;
            }
            if (tag == generation && (cqe->flags & IORING_CQE_F_MORE) == 0) {
                armed = false;
                // Out of buffers, or cancelled (its thread ended): armed
                // again on the next Take. Anything else: the system will not
                // receive this way.
                if (cqe->res < 0 && cqe->res != -ENOBUFS && cqe->res != -ECANCELED) {
                    failed = true;
                }
            }
            if ((cqe->flags & IORING_CQE_F_BUFFER) == 0) {
                continue;
            }
            const auto id = static_cast<std::uint16_t>(cqe->flags >> IORING_CQE_BUFFER_SHIFT);
            if (id >= kSlots || offered == 0) {
                continue;  // not one we offered
            }
            --offered;
            if (cqe->res >= 0 && Read(id, cqe->res, out[taken])) {
                held[heldCount++] = id;  // given back at the next Release
                ++taken;
            } else if (spareCount < kSlots) {
                spare[spareCount++] = id;
            }
        }
        io_uring_cq_advance(&ring, seen);
        Offer();  // in place of those just lent out, from the spares
        return taken;
    }

    // The datagram in buffer `id`, of which the system wrote `written` bytes.
    bool Read(std::uint16_t id, int written, HeldDatagram& out) {
        std::uint8_t* buffer = buffers + id * stride;
        io_uring_recvmsg_out* received = io_uring_recvmsg_validate(buffer, written, &layout);
        if (received == nullptr || received->namelen < sizeof(sockaddr_in)) {
            return false;
        }
        sockaddr_in sender{};
        std::memcpy(&sender, io_uring_recvmsg_name(received), sizeof sender);
        if (sender.sin_family != AF_INET) {
            return false;
        }
        const std::size_t copied = io_uring_recvmsg_payload_length(received, written, &layout);
        // A datagram that did not fit is flagged rather than delivered cut.
        const bool truncated = (received->flags & MSG_TRUNC) != 0 || received->payloadlen > copied;
        out.data = static_cast<const std::uint8_t*>(io_uring_recvmsg_payload(received, &layout));
        out.info.size = truncated ? std::max<std::size_t>(received->payloadlen, capacity + 1) : received->payloadlen;
        out.info.address = sender.sin_addr.s_addr;
        out.info.port = ntohs(sender.sin_port);
        out.info.segment = 0;
        if (coalescing) {
            for (cmsghdr* control = io_uring_recvmsg_cmsg_firsthdr(received, &layout); control != nullptr;
                 control = io_uring_recvmsg_cmsg_nexthdr(received, &layout, control)) {
                if (control->cmsg_level == SOL_UDP && control->cmsg_type == UDP_GRO &&
                    control->cmsg_len >= CMSG_LEN(sizeof(int))) {
                    int segment = 0;
                    std::memcpy(&segment, CMSG_DATA(control), sizeof segment);
                    out.info.segment = segment > 0 ? static_cast<std::size_t>(segment) : 0;
                }
            }
        }
        return true;
    }

    void Release() {
        while (heldCount > 0 && spareCount < kSlots) {
            spare[spareCount++] = held[--heldCount];
        }
        heldCount = 0;
        Offer();
    }
};

std::unique_ptr<UdpReceiveRing> UdpReceiveRing::Create(int fd, std::size_t capacity, bool coalescing) {
    auto shared = std::make_unique<Shared>();
    if (fd < 0 || capacity == 0 || !shared->Setup(fd, capacity, coalescing)) {
        return nullptr;
    }
    return std::unique_ptr<UdpReceiveRing>(new UdpReceiveRing(std::move(shared)));
}

UdpReceiveRing::UdpReceiveRing(std::unique_ptr<Shared> shared) : m_shared(std::move(shared)) {}

UdpReceiveRing::~UdpReceiveRing() = default;

std::size_t UdpReceiveRing::Take(HeldDatagram* out, std::size_t count) {
    Shared& s = *m_shared;
    s.Release();
    count = std::min(count, kMaxTake);
    if (s.failed || count == 0) {
        return 0;
    }
    if (s.armed && s.owner != std::this_thread::get_id() && !s.Arm()) {
        s.failed = true;
    }
    return s.Collect(out, count);
}

bool UdpReceiveRing::NeedsArm() const {
    return !m_shared->armed && !m_shared->failed;
}

void UdpReceiveRing::Arm() {
    if (!m_shared->failed && !m_shared->Arm()) {
        m_shared->failed = true;
    }
}

void UdpReceiveRing::Release() {
    m_shared->Release();
}

bool UdpReceiveRing::HasFailed() const {
    return m_shared->failed;
}

std::uint64_t UdpReceiveRing::GetSystemCalls() const {
    return m_shared->systemCalls;
}

}  // namespace kavo::net
