#include "engine/diagnostics/private/connection_stream.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>

namespace kavo::diagnostics {

namespace {

void DescribeAddress(const sockaddr_storage& address, std::string& ip, int& port) {
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
        ::inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
        port = ntohs(v4.sin_port);
    } else if (address.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
        ::inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
        port = ntohs(v6.sin6_port);
    }
    ip = text;
}

}  // namespace

ConnectionStream::ConnectionStream(int fd, const std::string& input, std::string& output)
    : m_fd(fd), m_input(input), m_output(output) {}

void ConnectionStream::BeginRequest(std::size_t begin, std::size_t end) {
    m_position = begin;
    m_end = std::min(end, m_input.size());
}

ssize_t ConnectionStream::read(char* ptr, size_t size) {
    const std::size_t count = std::min(size, m_end - m_position);
    std::memcpy(ptr, m_input.data() + m_position, count);
    m_position += count;
    return static_cast<ssize_t>(count);  // 0 at the request's end reads as the client's close
}

ssize_t ConnectionStream::write(const char* ptr, size_t size) {
    m_output.append(ptr, size);
    return static_cast<ssize_t>(size);
}

void ConnectionStream::get_remote_ip_and_port(std::string& ip, int& port) const {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getpeername(m_fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        DescribeAddress(address, ip, port);
    }
}

void ConnectionStream::get_local_ip_and_port(std::string& ip, int& port) const {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        DescribeAddress(address, ip, port);
    }
}

}  // namespace kavo::diagnostics
