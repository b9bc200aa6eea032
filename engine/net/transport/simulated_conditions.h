#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kavo::net {

/// An outbound datagram held back by simulated latency.
struct DelayedDatagram {
    double dueTime = 0.0;       // transport clock, seconds
    std::uint32_t address = 0;  // IPv4, network byte order
    std::uint16_t port = 0;     // host byte order
    std::vector<std::uint8_t> datagram;
};

/// Simulated loss, latency and jitter of a transport's own outbound
/// datagrams, for trying the channel and the game on a bad network on one
/// machine. Draws come from a fixed-seed xorshift64 generator, so a run's
/// pattern is the same every time. Main thread only.
class SimulatedConditions {
public:
    /// What becomes of one outbound datagram.
    enum class Verdict : std::uint8_t { SendNow, Dropped, Held };

    /// Loss is clamped to 0..1; latency and jitter are raised to 0 when negative.
    void Set(float loss, float latencyMs, float jitterMs);
    /// Loss above 0 or latency above 0 (jitter alone does nothing).
    [[nodiscard]] bool IsActive() const { return m_loss > 0.0f || m_latency > 0.0; }

    /// Draws for one datagram; a held one is kept (due at now + delay).
    [[nodiscard]] Verdict Apply(double now, std::uint32_t address, std::uint16_t port,
                                std::vector<std::uint8_t>& datagram);

    /// Calls send(datagram) for every held datagram due by `now` and forgets
    /// it (the last held one moves into its place, so order may change).
    template <typename SendFn>
    void ReleaseDue(double now, SendFn&& send) {
        for (std::size_t i = 0; i < m_held.size();) {
            if (m_held[i].dueTime <= now) {
                DelayedDatagram datagram = std::move(m_held[i]);
                if (i + 1 != m_held.size()) {
                    m_held[i] = std::move(m_held.back());
                }
                m_held.pop_back();
                send(datagram);
            } else {
                ++i;
            }
        }
    }
    /// Hands every held datagram out, due or not, and forgets them.
    [[nodiscard]] std::vector<DelayedDatagram> TakeAll();

    [[nodiscard]] float GetLoss() const { return m_loss; }
    [[nodiscard]] double GetLatency() const { return m_latency; }  // seconds
    [[nodiscard]] double GetJitter() const { return m_jitter; }    // seconds
    [[nodiscard]] std::uint64_t GetDrops() const { return m_drops; }
    [[nodiscard]] std::size_t GetHeldCount() const { return m_held.size(); }

private:
    // One xorshift64 step; the top 53 bits of the new state.
    std::uint64_t Next();

    float m_loss = 0.0f;
    double m_latency = 0.0;
    double m_jitter = 0.0;
    std::uint64_t m_drops = 0;
    std::uint64_t m_state = 0x9E3779B97F4A7C15ull;
    std::vector<DelayedDatagram> m_held;
};

}  // namespace kavo::net
