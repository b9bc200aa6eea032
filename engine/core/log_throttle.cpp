#include "engine/core/log_throttle.h"

#include <algorithm>
#include <chrono>

namespace kavo::core {

bool LogThrottle::Allow(double now, std::uint64_t& suppressed) {
    const double ahead = static_cast<double>(m_burst - 1) * m_interval;
    if (m_any && now - m_paced < m_interval - ahead) {
        ++m_suppressed;
        return false;
    }
    // One line at a time is paced from the moment it went; a burst moves the
    // pace on by one interval per line, so it drains at one line an interval.
    m_paced = (!m_any || m_burst == 1) ? now : std::max(m_paced + m_interval, now);
    m_any = true;
    suppressed = m_suppressed;
    m_suppressed = 0;
    return true;
}

bool LogThrottle::Allow(std::uint64_t& suppressed) {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return Allow(std::chrono::duration<double>(now).count(), suppressed);
}

}  // namespace kavo::core
