#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace kavo::net {

/// The network CPU profiler's zones, in report order. The report indents
/// nested zones under the one they run inside.
enum class NetZone : std::uint8_t {
    Tick = 0,     // the whole NetworkManager::Update
    Serialize,    // building replication output
    Broadcast,    // NetworkManager::Broadcast
    ChannelSend,  // transport send of one message
    Flush,        // the transport's flush of one peer's channel
    BuildPacket,  // building one channel packet
    SendData,     // sealing and sending one datagram
    Seal,         // encryption of one datagram
    SendTo,       // the socket send
    Poll,         // transport receive
    RecvFrom,     // the socket receive loop
    Open,         // decryption of one datagram
    ChannelRecv,  // handing an opened packet to the channel
};

inline constexpr std::size_t kNetZoneCount = 13;

/// One zone's totals.
struct NetZoneTotals {
    std::uint64_t timeNs = 0;
    std::uint64_t calls = 0;
    std::uint64_t bytes = 0;
};

/// Opt-in CPU time, call and byte counters of the network code. Off until
/// Enable; while off a zone costs one flag test and records nothing. The
/// network code records into the process-wide instance. Main thread only.
class NetProfiler {
public:
    /// The process-wide profiler, created off on first use. Inline, with the
    /// flag tests below, so that a zone costs its caller no call while off.
    [[nodiscard]] static NetProfiler& Get() {
        static NetProfiler profiler;
        return profiler;
    }

    /// Zeroes every zone, switches profiling on and notes the start time.
    void Enable();
    [[nodiscard]] bool IsEnabled() const { return m_enabled; }
    /// Adds to a zone's byte count while profiling is on.
    void AddBytes(NetZone zone, std::uint64_t bytes) {
        if (m_enabled) {
            m_zones[static_cast<std::size_t>(zone)].bytes += bytes;
        }
    }
    /// Adds one closed zone's time and call.
    void AddCall(NetZone zone, std::uint64_t nanoseconds);
    [[nodiscard]] const NetZoneTotals& GetTotals(NetZone zone) const {
        return m_zones[static_cast<std::size_t>(zone)];
    }
    /// The profile as an indented table; `seconds` is the window the "% core"
    /// column divides by, a negative value the time since Enable (0 when
    /// profiling never started).
    [[nodiscard]] std::string FormatReport(double seconds) const;

private:
    std::array<NetZoneTotals, kNetZoneCount> m_zones{};
    bool m_enabled = false;
    bool m_started = false;
    std::int64_t m_startNs = 0;
};

/// Switches the process-wide profile on (the --net-profile option).
void EnableNetProfile();
/// True once the process-wide profile is on.
[[nodiscard]] bool IsNetProfileEnabled();
/// Adds bytes to a zone of the process-wide profile.
inline void AddNetProfileBytes(NetZone zone, std::uint64_t bytes) {
    NetProfiler::Get().AddBytes(zone, bytes);
}
/// The process-wide profile's report (see NetProfiler::FormatReport).
[[nodiscard]] std::string FormatNetProfileReport(double seconds);

/// Times one zone from construction to destruction. A scope opened while
/// profiling was off records nothing, even if profiling starts meanwhile;
/// nested scopes count in both zones.
class NetProfileScope {
public:
    explicit NetProfileScope(NetZone zone, NetProfiler& profiler = NetProfiler::Get())
        : m_profiler(&profiler), m_zone(zone), m_enabled(profiler.IsEnabled()) {
        if (m_enabled) {
            Start();
        }
    }
    ~NetProfileScope() {
        if (m_enabled) {
            Finish();
        }
    }
    NetProfileScope(const NetProfileScope&) = delete;
    NetProfileScope& operator=(const NetProfileScope&) = delete;

private:
    void Start();
    void Finish();

    NetProfiler* m_profiler;
    NetZone m_zone;
    bool m_enabled;
    std::int64_t m_startNs = 0;
};

}  // namespace kavo::net
