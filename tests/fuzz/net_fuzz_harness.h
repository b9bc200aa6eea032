#pragma once

// Shared pieces of the transport fuzz targets: a local sink socket that
// stands in for every remote peer (so nothing the transport answers leaves
// this process's sockets) and a reader for the input's datagram records.

#include <arpa/inet.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/net/transport/udp_socket.h"

namespace kavo::net::fuzz {

/// A bound loopback socket whose port is the fuzzed peers' address.
struct Sink {
    UdpSocket socket;
    std::uint16_t port = 0;

    Sink() {
        if (socket.Open() && socket.Bind(0)) {
            port = socket.LocalPort().value_or(0);
        }
    }
    /// Every datagram sent to the sink since the last call.
    std::vector<std::vector<std::uint8_t>> Drain() {
        std::vector<std::vector<std::uint8_t>> out;
        std::uint8_t buffer[2048];
        while (const auto info = socket.Receive(buffer, sizeof buffer)) {
            out.emplace_back(buffer, buffer + std::min(info->size, sizeof buffer));
        }
        return out;
    }
};

inline const std::uint32_t kLoopbackAddress = htonl(INADDR_LOOPBACK);

/// One record of fuzz input: a mode byte, then a u16 length and the bytes.
struct Record {
    std::uint8_t mode = 0;
    const std::uint8_t* bytes = nullptr;
    std::size_t size = 0;
};

/// Reads the next record; false at the end of the input.
inline bool NextRecord(const std::uint8_t* data, std::size_t size, std::size_t& at, Record& record) {
    if (size - at < 3) {
        return false;
    }
    record.mode = data[at];
    std::size_t length = static_cast<std::size_t>(data[at + 1] | (data[at + 2] << 8));
    at += 3;
    if (length > size - at) {
        length = size - at;
    }
    record.bytes = data + at;
    record.size = length;
    at += length;
    return true;
}

/// A datagram of the transport's format around a body.
inline std::vector<std::uint8_t> Frame(std::uint8_t kind, const std::uint8_t* body, std::size_t size) {
    std::vector<std::uint8_t> datagram = {'K', 'A', 'V', 'O', 2, kind};
    datagram.insert(datagram.end(), body, body + size);
    return datagram;
}

}  // namespace kavo::net::fuzz
