#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kavo::core {

/// The CPU profiler's per-frame record. The main loop calls BeginFrame at the
/// start of every frame; code may mark named zones between frames. Main
/// thread only.
class CpuProfiler {
public:
    /// One measured zone of the current frame; times in nanoseconds from the
    /// frame start, end 0 while the zone is open.
    struct Zone {
        std::string name;
        std::int64_t beginNs = 0;
        std::int64_t endNs = 0;
        std::int32_t depth = 0;  // open zones around this one
    };

    /// The process-wide instance, created on first use.
    [[nodiscard]] static CpuProfiler& Get();

    /// Clears the zones, sets the open-zone count to 0 and stores the current
    /// monotonic time as the frame start.
    void BeginFrame();

    /// Opens a zone nested in the zones still open.
    void BeginZone(std::string_view name);
    /// Closes the innermost open zone; does nothing when none is open.
    void EndZone();

    [[nodiscard]] const std::vector<Zone>& GetZones() const { return zones; }
    [[nodiscard]] std::int32_t GetOpenZoneCount() const { return openZones; }
    /// Monotonic nanoseconds of the last BeginFrame (0 before the first).
    [[nodiscard]] std::int64_t GetFrameStartNs() const { return frameStartNs; }

    /// Nanoseconds of the monotonic clock.
    [[nodiscard]] static std::int64_t NowNs();

private:
    std::vector<Zone> zones;
    std::int32_t openZones = 0;
    std::int64_t frameStartNs = 0;
};

}  // namespace kavo::core
