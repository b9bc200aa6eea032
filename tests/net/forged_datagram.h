#pragma once

// A UDP datagram that claims a source address and port it was not sent
// from, written through a raw socket (root only), as an outsider on the
// path could send one.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/udp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace kavo::net::forged {

/// A raw IPv4 socket, or none (-1) without the right to open one.
class RawSender {
public:
    RawSender() : m_fd(::socket(AF_INET, SOCK_RAW, IPPROTO_RAW)) {}
    ~RawSender() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    RawSender(const RawSender&) = delete;
    RawSender& operator=(const RawSender&) = delete;

    [[nodiscard]] bool IsOpen() const { return m_fd >= 0; }

    /// Sends `payload` as a UDP datagram from source:sourcePort to
    /// destination:destinationPort (addresses in network byte order, ports in
    /// host byte order); false when it could not be sent.
    bool Send(std::uint32_t source, std::uint16_t sourcePort, std::uint32_t destination,
              std::uint16_t destinationPort, const std::vector<std::uint8_t>& payload) const {
        if (m_fd < 0) {
            return false;
        }
        std::vector<std::uint8_t> packet(sizeof(iphdr) + sizeof(udphdr) + payload.size());
        iphdr ip{};
        ip.version = 4;
        ip.ihl = 5;
        ip.ttl = 64;
        ip.protocol = IPPROTO_UDP;
        ip.tot_len = htons(static_cast<std::uint16_t>(packet.size()));
        ip.saddr = source;
        ip.daddr = destination;  // the system fills in the id and the checksum
        udphdr udp{};
        udp.source = htons(sourcePort);
        udp.dest = htons(destinationPort);
        udp.len = htons(static_cast<std::uint16_t>(sizeof(udphdr) + payload.size()));
        udp.check = 0;  // no checksum, which IPv4 allows
        std::memcpy(packet.data(), &ip, sizeof ip);
        std::memcpy(packet.data() + sizeof ip, &udp, sizeof udp);
        std::memcpy(packet.data() + sizeof ip + sizeof udp, payload.data(), payload.size());
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = destination;
        return ::sendto(m_fd, packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) ==
               static_cast<ssize_t>(packet.size());
    }

private:
    int m_fd = -1;
};

}  // namespace kavo::net::forged
