#include "engine/diagnostics/private/connection_stream.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "engine/core/platform/platform_time.h"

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

ConnectionStream::ConnectionStream(int fd, const RequestLimits& limits) : m_fd(fd), m_limits(limits) {
    BeginRequest();
}

void ConnectionStream::BeginRequest() {
    m_deadline = pal::GetTimeSeconds() + m_limits.timeoutSeconds;
    m_inHead = true;
    m_headTooLarge = false;
    m_headBytes = 0;
    m_headLines = 0;
    m_lineLength = 0;
}

bool ConnectionStream::WaitFor(short events) const {
    for (;;) {
        const double left = m_deadline - pal::GetTimeSeconds();
        if (left <= 0.0) {
            return false;
        }
        pollfd entry{m_fd, events, 0};
        const int ready = ::poll(&entry, 1, static_cast<int>(std::ceil(left * 1000.0)));
        if (ready > 0) {
            // An error or hang-up also ends the wait: the next call reports it.
            return true;
        }
        if (ready < 0 && errno != EINTR) {
            return false;
        }
    }
}

bool ConnectionStream::CountHead(const char* data, std::size_t size) {
    for (std::size_t i = 0; i < size && m_inHead; ++i) {
        ++m_headBytes;
        if (data[i] != '\n') {
            ++m_lineLength;
        } else if (m_lineLength <= 1 && m_headLines > 0) {
            m_inHead = false;  // an empty line ("\r\n") after the request line ends the head
        } else {
            ++m_headLines;
            m_lineLength = 0;
        }
        if (m_headBytes > m_limits.maxHeadBytes || m_headLines > m_limits.maxHeaderLines + 1) {
            m_headTooLarge = true;
            return false;
        }
    }
    return true;
}

bool ConnectionStream::is_readable() const {
    return HasBuffered() || WaitFor(POLLIN);
}

bool ConnectionStream::is_writable() const {
    return WaitFor(POLLOUT);
}

ssize_t ConnectionStream::read(char* ptr, size_t size) {
    if (m_headTooLarge) {
        return -1;
    }
    if (!HasBuffered()) {
        m_begin = m_end = 0;
        for (;;) {
            const ssize_t n = ::recv(m_fd, m_buffer.data(), m_buffer.size(), 0);
            if (n > 0) {
                m_end = static_cast<std::size_t>(n);
                break;
            }
            if (n == 0) {
                return 0;  // the client closed its side
            }
            if (errno == EINTR) {
                continue;
            }
            if ((errno != EAGAIN && errno != EWOULDBLOCK) || !WaitFor(POLLIN)) {
                return -1;
            }
        }
    }
    const std::size_t count = std::min(size, m_end - m_begin);
    const char* start = m_buffer.data() + m_begin;
    if (m_inHead && !CountHead(start, count)) {
        return -1;
    }
    std::memcpy(ptr, start, count);
    m_begin += count;
    return static_cast<ssize_t>(count);
}

bool ConnectionStream::WriteAll(const char* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::send(m_fd, data + done, size - done, MSG_NOSIGNAL);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK) || !WaitFor(POLLOUT)) {
            return false;
        }
    }
    return true;
}

ssize_t ConnectionStream::write(const char* ptr, size_t size) {
    if (m_headTooLarge) {
        return static_cast<ssize_t>(size);  // the library's own error answer is replaced
    }
    return WriteAll(ptr, size) ? static_cast<ssize_t>(size) : -1;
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
