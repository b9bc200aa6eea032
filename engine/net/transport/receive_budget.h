#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace kavo::net {

/// The process-wide cap on what reliable channels hold of received data
/// (messages held ahead of their turn, reliable fragments being
/// reassembled, unreliable fragment groups). Each channel has its own limits
/// too; this one bounds the sum, whatever the number of peers: a channel
/// whose packet would need more than is left refuses that packet whole
/// (unacknowledged, so a reliable sender resends it later).
class ReceiveBudget {
public:
    /// 64 MiB: a few dozen peers at their own limits, any number at ordinary use.
    static constexpr std::size_t kDefaultLimit = std::size_t{64} << 20;

    /// The one budget of the process.
    static ReceiveBudget& Get();

    /// True when `bytes` more would stay within the limit.
    [[nodiscard]] bool HasRoom(std::size_t bytes) const;
    /// Changes the bytes held by one holder from `before` to `after`.
    void Move(std::size_t before, std::size_t after);
    /// Counts one packet refused for want of room.
    void CountRefusal() { m_refusals.fetch_add(1, std::memory_order_relaxed); }

    [[nodiscard]] std::size_t GetUsed() const { return m_used.load(std::memory_order_relaxed); }
    [[nodiscard]] std::size_t GetLimit() const { return m_limit.load(std::memory_order_relaxed); }
    /// Packets refused since the process started.
    [[nodiscard]] std::uint64_t GetRefusals() const { return m_refusals.load(std::memory_order_relaxed); }
    /// Replaces the limit (tests; a server could size it from its memory).
    void SetLimit(std::size_t bytes) { m_limit.store(bytes, std::memory_order_relaxed); }

private:
    std::atomic<std::size_t> m_used{0};
    std::atomic<std::size_t> m_limit{kDefaultLimit};
    std::atomic<std::uint64_t> m_refusals{0};
};

/// What one holder has charged to the process-wide budget; released when it
/// goes. Moves hand the charge over; copies are not allowed.
class ReceiveCharge {
public:
    ReceiveCharge() = default;
    ~ReceiveCharge() { Set(0); }
    ReceiveCharge(ReceiveCharge&& other) noexcept : m_bytes(std::exchange(other.m_bytes, 0)) {}
    ReceiveCharge& operator=(ReceiveCharge&& other) noexcept {
        if (this != &other) {
            Set(0);
            m_bytes = std::exchange(other.m_bytes, 0);
        }
        return *this;
    }
    ReceiveCharge(const ReceiveCharge&) = delete;
    ReceiveCharge& operator=(const ReceiveCharge&) = delete;

    /// The holder now holds `bytes`.
    void Set(std::size_t bytes);
    [[nodiscard]] std::size_t Get() const { return m_bytes; }

private:
    std::size_t m_bytes = 0;
};

}  // namespace kavo::net
