/*
 * Rolls each outbound datagram's fate from one generator state, so the order of calls shapes the
 * pattern of losses and delays.
 */
#include "engine/net/transport/simulated_conditions.h"

#include <algorithm>
#include <utility>

namespace kavo::net {

void SimulatedConditions::Set(float loss, float latencyMs, float jitterMs) {
    m_loss = std::clamp(loss, 0.0f, 1.0f);
    m_latency = std::max(0.0, static_cast<double>(latencyMs) / 1000.0);
    m_jitter = std::max(0.0, static_cast<double>(jitterMs) / 1000.0);
}

std::uint64_t SimulatedConditions::Next() {
    // A zero state would stay zero; these invertible steps never reach it from a nonzero seed.
    m_state ^= m_state << 13;
    m_state ^= m_state >> 7;
    m_state ^= m_state << 17;
    return m_state >> 11;
}

SimulatedConditions::Verdict SimulatedConditions::Apply(double now, std::uint32_t address, std::uint16_t port,
                                                        std::vector<std::uint8_t>& datagram) {
    // u stays below 1, so loss 1 drops everything and loss 0 nothing.
    const double u = static_cast<double>(Next()) * 0x1.0p-53;
    if (static_cast<double>(m_loss) > u) {
        ++m_drops;
        return Verdict::Dropped;
    }
    if (m_latency > 0.0) {
        // v lies in [-1, 1): 50 ms latency with 20 ms jitter gives 30 to just under 70 ms.
        const double v = static_cast<double>(Next()) * 0x1.0p-52 - 1.0;
        const double delay = std::max(m_latency + v * m_jitter, 0.0);
        // Takes the caller's bytes; the other verdicts leave them.
        m_held.push_back(DelayedDatagram{now + delay, address, port, std::move(datagram)});
        return Verdict::Held;
    }
    return Verdict::SendNow;
}

std::vector<DelayedDatagram> SimulatedConditions::TakeAll() {
    return std::exchange(m_held, {});
}

}  // namespace kavo::net
