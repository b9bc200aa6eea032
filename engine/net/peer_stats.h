#pragma once

#include <cstdint>

namespace kavo::net {

/// One reliable channel's statistics row.
struct PeerStats {
    std::uint32_t connectionId = 0;
    float rttMs = 0.0f;            // smoothed round-trip time
    float resendAfterMs = 0.0f;    // the channel's current resend interval
    std::uint64_t resends = 0;
    std::int32_t unacked = 0;      // reliable messages waiting for their ack
    std::uint64_t duplicates = 0;  // reliable messages received twice
};

}  // namespace kavo::net
