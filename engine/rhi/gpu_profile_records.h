#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace kavo::rhi {

/// Most zones one frame slot measures; later zones still run, untimed.
inline constexpr std::uint32_t kMaxGPUZones = 44;
/// Timestamp queries per frame slot: frame start, frame end and two per zone.
inline constexpr std::uint32_t kQueriesPerFrameSlot = 2 + 2 * kMaxGPUZones;
/// Samples kept per zone name.
inline constexpr std::uint32_t kGPUProfileHistoryLength = 60;

/// One zone a frame slot recorded: its name (a constant string, compared by
/// content) and the nesting depth when it began.
struct GPUZoneRecord {
    const char* name = nullptr;
    std::uint8_t depth = 0;
};

/// The last 60 timings of one zone name, in a ring.
struct GPUProfileHistory {
    std::array<float, kGPUProfileHistoryLength> samples{};  // milliseconds
    std::uint32_t nextIndex = 0;                            // 0..59
    std::uint32_t count = 0;                                // 0..60
};

/// One row of the last read-back frame, times in milliseconds.
struct GPUProfileRow {
    std::string name;
    float last = 0.0f;
    float avg = 0.0f;
    float min = 0.0f;
    float max = 0.0f;
    std::uint8_t depth = 0;
};

}  // namespace kavo::rhi
