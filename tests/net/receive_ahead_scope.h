#pragma once

// Chooses how sockets readied inside a test receive, and restores the choice.

#include "engine/net/transport/udp_socket.h"

namespace kavo::net::loopback {

/// Sockets readied while this lives receive ahead (`ahead`) or read by
/// themselves; the process-wide setting before it comes back at the end.
class ReceiveAheadScope {
public:
    explicit ReceiveAheadScope(bool ahead) : m_before(UdpSocket::IsReceiveAheadAllowed()) {
        UdpSocket::SetReceiveAheadAllowed(ahead);
    }
    ~ReceiveAheadScope() { UdpSocket::SetReceiveAheadAllowed(m_before); }
    ReceiveAheadScope(const ReceiveAheadScope&) = delete;
    ReceiveAheadScope& operator=(const ReceiveAheadScope&) = delete;

private:
    bool m_before;
};

}  // namespace kavo::net::loopback
