/*
 * Lets one line through per interval and hands the next allowed one the count held back since.
 */
#include "engine/net/log_throttle.h"

namespace kavo::net {

bool LogThrottle::Allow(double now, std::uint64_t& suppressed) {
    if (m_any && now - m_lastLine < m_interval) {
        ++m_suppressed;
        return false;
    }
    m_any = true;
    m_lastLine = now;
    suppressed = m_suppressed;
    m_suppressed = 0;
    return true;
}

}  // namespace kavo::net
