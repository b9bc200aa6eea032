/*
 * Hands out ids for named handlers and dispatches received payloads to them. A payload goes
 * through a size check, the id lookup and a length check; failing one drops the call, and the log
 * lines for that share one throttle. A handler gets a reader over a copy of its own arguments, not
 * over the payload.
 */
#include "engine/net/replication/rpc_manager.h"

#include "engine/core/log.h"
#include "engine/core/platform/platform_time.h"
#include "engine/net/messages/byte_reader.h"

namespace kavo::net {

using core::Log;
using core::LogLevel;

std::uint32_t RPCManager::Register(std::string name, Handler handler) {
    const std::uint32_t id = m_nextId++;
    // Stores the index the entry is about to get, so this must run before the push_back. An index
    // stays right when the vector reallocates, a pointer would not.
    m_byId[id] = m_entries.size();
    m_entries.push_back(Entry{std::move(name), std::move(handler)});
    return id;
}

const RPCManager::Entry* RPCManager::Find(std::uint32_t id) const {
    const auto it = m_byId.find(id);
    return it != m_byId.end() ? &m_entries[it->second] : nullptr;
}

void RPCManager::Receive(const std::vector<std::uint8_t>& payload) {
    Receive(payload, pal::GetTimeSeconds());
}

// Asked once per bad call, so a call that logs two lines uses one allowance. The count of
// suppressed calls is written before the caller's own lines.
bool RPCManager::MayWarn(double now) {
    std::uint64_t suppressed = 0;
    if (!m_warnings.Allow(now, suppressed)) {
        return false;
    }
    if (suppressed > 0) {
        Log(LogLevel::Warning, "Network", "{} more unknown or short RPCs were dropped without a line", suppressed);
    }
    return true;
}

void RPCManager::Receive(const std::vector<std::uint8_t>& payload, double now) {
    if (payload.size() < 8) {
        if (MayWarn(now)) {
            Log(LogLevel::Warning, "Network", "Unknown RPC received");
        }
        return;
    }
    ByteReader reader(payload.data(), payload.size());
    const std::uint32_t id = reader.ReadU32();
    const std::uint32_t length = reader.ReadU32();
    const Entry* entry = Find(id);
    if (entry == nullptr) {
        if (MayWarn(now)) {
            Log(LogLevel::Warning, "Network", "Received unknown RPC id={}", id);
            Log(LogLevel::Warning, "Network", "Unknown RPC received");
        }
        return;
    }
    // Checked before the copy below, which would otherwise read past the payload: 20 bytes in
    // total leave 12 for arguments, so a length of 13 is refused.
    if (length > reader.Remaining()) {
        if (MayWarn(now)) {
            Log(LogLevel::Warning, "Network", "RPC '{}' has insufficient data (expected {} bytes)", entry->name,
                length);
            Log(LogLevel::Warning, "Network", "Unknown RPC received");
        }
        return;
    }
    const std::vector<std::uint8_t> arguments(reader.Current(), reader.Current() + length);
    ByteReader argumentReader(arguments.data(), arguments.size());
    // Calling an empty std::function throws, so a name registered without a handler just ignores
    // its calls.
    if (entry->handler) {
        entry->handler(argumentReader);
    }
}

}  // namespace kavo::net
