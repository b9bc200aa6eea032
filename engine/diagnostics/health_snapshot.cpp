#include "engine/diagnostics/health_snapshot.h"

#include <fmt/format.h>

namespace kavo::app {

namespace {

// A publish every 0.5 s: the limit allows ten missed publishes.
constexpr double kStallLimitSeconds = 5.0;

bool Verdict(bool healthy, std::string* reason, std::string text) {
    if (reason != nullptr) {
        *reason = std::move(text);
    }
    return healthy;
}

}  // namespace

bool HealthSnapshot::IsHealthy(double now, std::string* reason) const {
    // The first matching rule decides: draining wins over a stall.
    if (publishedAt <= 0.0) {
        return Verdict(false, reason, "no snapshot published yet");
    }
    if (draining) {
        return Verdict(false, reason, "draining: shutdown in progress");
    }
    const double age = now - publishedAt;
    if (age > kStallLimitSeconds) {
        return Verdict(false, reason, fmt::format("main loop stalled: last snapshot {:.1f} s ago", age));
    }
    if (networkEnabled && role == "server" && !listening) {
        return Verdict(false, reason, "server not listening");
    }
    return Verdict(true, reason, {});
}

}  // namespace kavo::app
