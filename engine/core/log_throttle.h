#pragma once

#include <cstdint>

namespace kavo::core {

/// Lets one kind of log line through at most once per interval of a caller's
/// clock (after a first burst of `burst` lines) and counts the ones held
/// back, so a peer or a script that repeats what causes the line cannot fill
/// the log. Main thread only.
class LogThrottle {
public:
    /// At most one line per `intervalSeconds`; up to `burst` lines may go at
    /// once after a quiet spell of `burst` intervals.
    explicit LogThrottle(double intervalSeconds = 1.0, std::uint32_t burst = 1)
        : m_interval(intervalSeconds), m_burst(burst < 1 ? 1 : burst) {}

    /// True when a line may be written at `now` (seconds); `suppressed` then
    /// holds how many were held back since the last one written. False counts
    /// one more held back.
    [[nodiscard]] bool Allow(double now, std::uint64_t& suppressed);
    /// The same on the process's steady clock.
    [[nodiscard]] bool Allow(std::uint64_t& suppressed);
    /// Lines held back since the last one written.
    [[nodiscard]] std::uint64_t GetSuppressed() const { return m_suppressed; }

private:
    double m_interval = 1.0;
    std::uint32_t m_burst = 1;
    // When the last line would have gone had every line been spaced one
    // interval apart; a line may go `burst - 1` intervals ahead of that pace.
    double m_paced = 0.0;
    bool m_any = false;
    std::uint64_t m_suppressed = 0;
};

}  // namespace kavo::core
