/*
 * Keeps handlers under numeric ids and runs the one a received payload names. A payload starts
 * with the id and the argument length, and a call that is too short, unknown or cut off is logged
 * and dropped before a handler sees it.
 */
#include "engine/net/rpc_manager.h"

#include "engine/core/log.h"
#include "engine/net/byte_reader.h"

namespace kavo::net {

using core::Log;
using core::LogLevel;

std::uint32_t RPCManager::Register(std::string name, Handler handler) {
    const std::uint32_t id = m_nextId++;
    // The size before the push_back is the index of the new entry, so these two lines must keep
    // their order.
    m_byId[id] = m_entries.size();
    m_entries.push_back(Entry{std::move(name), std::move(handler)});
    return id;
}

const RPCManager::Entry* RPCManager::Find(std::uint32_t id) const {
    const auto it = m_byId.find(id);
    return it != m_byId.end() ? &m_entries[it->second] : nullptr;
}

void RPCManager::Receive(const std::vector<std::uint8_t>& payload) const {
    if (payload.size() < 8) {
        Log(LogLevel::Warning, "Network", "Unknown RPC received");
        return;
    }
    ByteReader reader(payload.data(), payload.size());
    const std::uint32_t id = reader.ReadU32();
    const std::uint32_t length = reader.ReadU32();
    const Entry* entry = Find(id);
    if (entry == nullptr) {
        Log(LogLevel::Warning, "Network", "Received unknown RPC id={}", id);
        Log(LogLevel::Warning, "Network", "Unknown RPC received");
        return;
    }
    // The length comes from the payload itself, so it is compared with the bytes left before it
    // bounds the copy below. Bytes beyond it are ignored.
    if (length > reader.Remaining()) {
        Log(LogLevel::Warning, "Network", "RPC '{}' has insufficient data (expected {} bytes)", entry->name, length);
        Log(LogLevel::Warning, "Network", "Unknown RPC received");
        return;
    }
    const std::vector<std::uint8_t> arguments(reader.Current(), reader.Current() + length);
    ByteReader argumentReader(arguments.data(), arguments.size());
    if (entry->handler) {
        entry->handler(argumentReader);
    }
}

}  // namespace kavo::net
