#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/core/log_throttle.h"

namespace kavo::net {

class ByteReader;

/// The remote procedure calls this side answers: a name and a handler that
/// reads its arguments, under a u32 id handed out from 1. Received calls
/// (message type 5: u32 id, u32 argument length, the arguments) go to the
/// handler of their id. Main thread only.
class RPCManager {
public:
    using Handler = std::function<void(ByteReader& arguments)>;

    struct Entry {
        std::string name;
        Handler handler;
    };

    /// Adds a procedure; returns its id (ids are not reused).
    std::uint32_t Register(std::string name, Handler handler);
    /// The procedure with this id, or null.
    [[nodiscard]] const Entry* Find(std::uint32_t id) const;
    /// Runs a received call's payload (logged and dropped when it is unknown
    /// or its arguments are cut short).
    void Receive(const std::vector<std::uint8_t>& payload);
    /// Receive at `now` (seconds of a steady clock). A peer can send bad
    /// calls by the thousand: after the first kWarningBurst such calls at
    /// most one a second is logged, and the next logged one says how many
    /// were dropped without their lines in between.
    void Receive(const std::vector<std::uint8_t>& payload, double now);
    static constexpr std::uint32_t kWarningBurst = 10;

private:
    // The throttle's verdict for one bad call's lines.
    [[nodiscard]] bool MayWarn(double now);

    core::LogThrottle m_warnings{1.0, kWarningBurst};
    std::vector<Entry> m_entries;
    std::unordered_map<std::uint32_t, std::size_t> m_byId;
    std::uint32_t m_nextId = 1;
};

}  // namespace kavo::net
