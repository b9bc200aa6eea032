/*
 * Runs one background thread that takes loopback connections in turn, reads a request and then
 * sends the head followed by the piece over and over. The constructor has the port listening
 * before it returns, so Url() can be used at once. The owner and the thread talk through atomics:
 * the stop flag one way, the counters the other. Waits on sockets have time limits, so the thread
 * comes back to the flag and the destructor can join it.
 */
#include "tests/common/hostile_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>

namespace kavo::test {

HostileHttpServer::HostileHttpServer(std::string head, std::string piece, std::chrono::milliseconds pause,
                                     std::size_t maxBytes)
    : m_head(std::move(head)), m_piece(std::move(piece)), m_pause(pause), m_maxBytes(maxBytes) {
    m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays 0, which lets the system pick a free one; getsockname() then tells which it
    // was.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(m_socket, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(m_socket, 8) != 0) {
        std::abort();  // a loopback port is always there to take
    }
    ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { Serve(); });
}

HostileHttpServer::~HostileHttpServer() {
    // The thread uses the socket until it ends, so the order is stop, join, close.
    m_stop = true;
    m_thread.join();
    ::close(m_socket);
}

std::string HostileHttpServer::Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(m_port) + path;
}

void HostileHttpServer::Serve() {
    while (!m_stop.load()) {
        pollfd entry{m_socket, POLLIN, 0};
        if (::poll(&entry, 1, 50) <= 0) {
            continue;
        }
        const int client = ::accept4(m_socket, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            continue;
        }
        // The answer runs on this same thread, so a second client waits in the listen queue until
        // the first is done.
        Answer(client);
        ::close(client);
    }
}

void HostileHttpServer::Answer(int client) {
    // The whole request (head and a declared body) is read first, so the
    // client is never cut off while it still writes.
    std::string request;
    // The maximum value means the end of the head has not been seen yet. With the blank line at 60
    // and a declared body of 5 bytes, 60 + 4 + 5 = 69 bytes are wanted.
    std::size_t wanted = std::string::npos;
    char buffer[4096];
    while (!m_stop.load() && request.size() < wanted && request.size() < 1024 * 1024) {
        pollfd entry{client, POLLIN, 0};
        if (::poll(&entry, 1, 2000) <= 0) {
            return;
        }
        const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
        if (n <= 0) {
            return;
        }
        request.append(buffer, static_cast<std::size_t>(n));
        const std::size_t headEnd = request.find("\r\n\r\n");
        if (wanted == std::string::npos && headEnd != std::string::npos) {
            std::size_t length = 0;
            for (const char* name : {"Content-Length: ", "content-length: "}) {
                const std::size_t at = request.find(name);
                if (at != std::string::npos && at < headEnd) {
                    // Both spellings are 16 characters long with the colon and space. Without
                    // either, the length stays 0 and the request ends at its blank line.
                    length = std::strtoull(request.c_str() + at + 16, nullptr, 10);
                }
            }
            wanted = headEnd + 4 + length;
        }
    }
    ++m_requests;
    timeval timeout{0, 200000};  // a send stuck on a full buffer still sees the stop
    ::setsockopt(client, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    std::string_view next = m_head;
    std::size_t sent = 0;
    // The limit covers the head too and is checked between sends, so the last send may pass it:
    // 4-byte pieces with a limit of 10 and no head stop at 12.
    while (!m_stop.load() && sent < m_maxBytes) {
        if (next.empty()) {
            if (m_pause.count() > 0) {
                std::this_thread::sleep_for(m_pause);
            }
            next = m_piece;
        }
        // MSG_NOSIGNAL turns a write to a client that has gone into an error; otherwise SIGPIPE
        // could end the whole test process.
        const ssize_t n = ::send(client, next.data(), next.size(), MSG_NOSIGNAL);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            continue;
        }
        if (n <= 0) {
            return;  // the client went
        }
        sent += static_cast<std::size_t>(n);
        m_sent += static_cast<std::size_t>(n);
        next.remove_prefix(static_cast<std::size_t>(n));
    }
}

}  // namespace kavo::test
