/*
 * Asks the system for the address of either end of a socket and turns it into text and a port
 * number. Both public functions share one formatter and write to the outputs only after the system
 * call succeeds.
 */
#include "engine/diagnostics/private/socket_address.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace kavo::diagnostics {
namespace {

// For a family other than IPv4 and IPv6, ip becomes empty and port keeps its value.
void DescribeAddress(const sockaddr_storage& address, std::string& ip, int& port) {
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
        ::inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
        // The port is stored in network byte order.
        port = ntohs(v4.sin_port);
    } else if (address.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
        ::inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
        port = ntohs(v6.sin6_port);
    }
    ip = text;
}

}  // namespace

void DescribePeerAddress(int fd, std::string& ip, int& port) {
    // Large enough for either family, whose kind is known only after the call.
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        DescribeAddress(address, ip, port);
    }
}

void DescribeLocalAddress(int fd, std::string& ip, int& port) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        DescribeAddress(address, ip, port);
    }
}

}  // namespace kavo::diagnostics
