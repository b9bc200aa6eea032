#include "engine/diagnostics/private/health_http_server.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "engine/core/platform/platform_time.h"
#include "engine/core/platform/signal_stack.h"

namespace kavo::diagnostics {

namespace {

// New connections taken per pass of the loop, so connections already held
// are looked at between batches: a request that waits in a held connection
// is served before newer arrivals can push that connection out.
constexpr int kAcceptBatch = 16;
// After answering a too-large head, what the client still sends is read and
// dropped for this long (or this much) before closing: closing with unread
// bytes would reset the connection and the client could lose the answer.
constexpr double kLingerSeconds = 0.1;
constexpr std::size_t kLingerBytes = 256 * 1024;
// Out of descriptors: wait this long before trying to accept again.
constexpr int kNoDescriptorsWaitMs = 10;

constexpr char kHeadTooLarge[] =
    "HTTP/1.1 431 Request Header Fields Too Large\r\n"
    "Content-Length: 0\r\n"
    "Connection: close\r\n"
    "\r\n";

void CloseQuietly(int fd) {
    if (fd >= 0) {
        ::close(fd);
    }
}

// Half-closes, drains what the client still sends for a short while, then
// closes, so the last answer reaches a client that was still sending.
void LingeringClose(int fd) {
    ::shutdown(fd, SHUT_WR);
    const double end = pal::GetTimeSeconds() + kLingerSeconds;
    std::size_t drained = 0;
    char scratch[4096];
    while (drained < kLingerBytes) {
        const double left = end - pal::GetTimeSeconds();
        if (left <= 0.0) {
            break;
        }
        pollfd entry{fd, POLLIN, 0};
        if (::poll(&entry, 1, static_cast<int>(std::ceil(left * 1000.0))) <= 0) {
            break;
        }
        const ssize_t n = ::recv(fd, scratch, sizeof scratch, 0);
        if (n <= 0) {
            break;
        }
        drained += static_cast<std::size_t>(n);
    }
    ::close(fd);
}

}  // namespace

HealthHttpServer::HealthHttpServer(std::size_t workers, const ConnectionLimits& limits)
    : m_workers(workers), m_limits(limits) {
    // The library's default on Linux is SO_REUSEPORT, which lets a second
    // process bind the same port and take a share of the requests. A port in
    // use must fail instead; SO_REUSEADDR only allows a restart while old
    // connections linger.
    set_socket_options([](socket_t sock) {
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
}

HealthHttpServer::~HealthHttpServer() {
    CloseListening();
    CloseQuietly(m_wakeRead);
    CloseQuietly(m_wakeWrite);
}

bool HealthHttpServer::PrepareToServe() {
    const int listening = svr_sock_.load();
    if (listening == INVALID_SOCKET) {
        return false;
    }
    // The library listens with a backlog of 5: pollers that reconnect
    // together overflow it, and a dropped connection attempt is retried by
    // the client only after a second. The kernel takes a new backlog from a
    // second listen on the same socket.
    (void)::listen(listening, SOMAXCONN);
    const int flags = ::fcntl(listening, F_GETFL);
    if (flags < 0 || ::fcntl(listening, F_SETFL, flags | O_NONBLOCK) != 0) {
        return false;
    }
    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_NONBLOCK | O_CLOEXEC) != 0) {
        return false;
    }
    m_wakeRead = pipeEnds[0];
    m_wakeWrite = pipeEnds[1];
    return true;
}

void HealthHttpServer::Serve() {
    m_pool = std::make_unique<httplib::ThreadPool>(m_workers);
    m_serving = true;
    std::vector<pollfd> fds;
    bool waitForDescriptors = false;
    while (!m_stopping.load()) {
        double now = pal::GetTimeSeconds();
        TakeReturned(now);
        CloseExpired(now);

        // With every place taken by connections in work there is nobody to
        // push out: new ones wait in the listen queue until a place frees.
        const bool canAccept = !waitForDescriptors && (m_open.load() < m_limits.maxOpen || !m_idle.empty());
        fds.clear();
        fds.push_back({m_wakeRead, POLLIN, 0});
        fds.push_back({canAccept ? svr_sock_.load() : -1, POLLIN, 0});
        for (const Connection& c : m_idle) {
            fds.push_back({c.fd, POLLIN, 0});
        }
        int timeoutMs = 1000;
        if (!m_idle.empty()) {
            const double left = m_idle.front().idleSince + m_limits.idleSeconds - now;
            timeoutMs = std::clamp(static_cast<int>(std::ceil(left * 1000.0)), 0, 1000);
        }
        if (waitForDescriptors) {
            timeoutMs = std::min(timeoutMs, kNoDescriptorsWaitMs);
            waitForDescriptors = false;
        }
        const int ready = ::poll(fds.data(), fds.size(), timeoutMs);
        if (ready < 0 && errno != EINTR) {
            break;
        }
        if (ready <= 0) {
            continue;
        }
        if (fds[0].revents != 0) {
            DrainWakePipe();
        }
        // Connections with a request go to the workers; closed ones go.
        std::deque<Connection> stillIdle;
        for (std::size_t i = 0; i < m_idle.size(); ++i) {
            const short revents = fds[i + 2].revents;
            if ((revents & POLLIN) != 0) {
                Dispatch(m_idle[i]);
            } else if ((revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
                ::close(m_idle[i].fd);
                --m_open;
            } else {
                stillIdle.push_back(m_idle[i]);
            }
        }
        m_idle.swap(stillIdle);
        if ((fds[1].revents & (POLLERR | POLLNVAL)) != 0) {
            break;  // the listening socket is gone
        }
        if ((fds[1].revents & POLLIN) != 0) {
            waitForDescriptors = !AcceptBatch(pal::GetTimeSeconds());
        }
    }

    CloseListening();
    while (!m_idle.empty()) {
        CloseOldestIdle();
    }
    {
        std::lock_guard lock(m_mutex);
        m_listenerDone = true;
        for (const Connection& c : m_returned) {
            Close(c.fd);
        }
        m_returned.clear();
    }
    // The workers finish the requests they hold; what they would keep alive
    // they close, now that the listener is gone.
    m_pool->shutdown();
    m_pool.reset();
    m_serving = false;
}

void HealthHttpServer::StopServing() {
    m_stopping = true;
    Wake();
}

bool HealthHttpServer::AcceptBatch(double now) {
    for (int i = 0; i < kAcceptBatch; ++i) {
        if (m_open.load() >= m_limits.maxOpen && m_idle.empty()) {
            return true;  // every place is in work: the rest wait in the listen queue
        }
        const int fd = ::accept4(svr_sock_.load(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno != EMFILE && errno != ENFILE) {
                return true;  // EAGAIN: none left; anything else is retried next pass
            }
            if (m_idle.empty()) {
                return false;
            }
            CloseOldestIdle();
            continue;
        }
        // The library writes headers and body separately; Nagle's algorithm
        // would hold the body until the client's delayed acknowledgement.
        int yes = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        ++m_open;
        m_idle.push_back({fd, now, 0});
        if (m_open.load() > m_limits.maxOpen) {
            CloseOldestIdle();  // the one idle longest makes room
        }
    }
    return true;
}

void HealthHttpServer::CloseOldestIdle() {
    ::close(m_idle.front().fd);
    --m_open;
    m_idle.pop_front();
}

void HealthHttpServer::CloseExpired(double now) {
    while (!m_idle.empty() && now - m_idle.front().idleSince >= m_limits.idleSeconds) {
        CloseOldestIdle();
    }
}

void HealthHttpServer::TakeReturned(double now) {
    std::vector<Connection> back;
    {
        std::lock_guard lock(m_mutex);
        back.swap(m_returned);
    }
    for (Connection& c : back) {
        c.idleSince = now;
        m_idle.push_back(c);
    }
}

void HealthHttpServer::Dispatch(const Connection& connection) {
    m_pool->enqueue([this, connection] {
        // The pool's threads belong to the library; each gets its signal
        // stack with its first request.
        pal::EnsureSignalStack();
        ServeConnection(connection);
    });
}

void HealthHttpServer::Wake() {
    if (m_wakeWrite >= 0) {
        const char byte = 1;
        (void)!::write(m_wakeWrite, &byte, 1);  // a full pipe wakes the listener all the same
    }
}

void HealthHttpServer::DrainWakePipe() {
    char scratch[64];
    while (::read(m_wakeRead, scratch, sizeof scratch) > 0) {
    }
}

void HealthHttpServer::CloseListening() {
    const int listening = svr_sock_.exchange(INVALID_SOCKET);
    if (listening != INVALID_SOCKET) {
        ::shutdown(listening, SHUT_RDWR);
        ::close(listening);
    }
}

void HealthHttpServer::ServeConnection(Connection connection) {
    ConnectionStream stream(connection.fd, m_limits.request);
    bool keep = true;
    do {
        stream.BeginRequest();
        ++connection.requests;
        const bool last = connection.requests >= m_limits.maxRequestsPerConnection || m_stopping.load();
        bool closedByClient = false;
        const bool answered = process_request(stream, last, closedByClient, {});
        if (stream.HeadTooLarge()) {
            stream.BeginRequest();  // a fresh deadline for the answer
            (void)stream.WriteAll(kHeadTooLarge, sizeof kHeadTooLarge - 1);
            LingeringClose(connection.fd);
            --m_open;
            Wake();
            return;
        }
        keep = answered && !closedByClient && !last;
    } while (keep && stream.HasBuffered());
    if (keep) {
        Return(connection);
    } else {
        Close(connection.fd);
    }
}

void HealthHttpServer::Return(Connection connection) {
    {
        std::lock_guard lock(m_mutex);
        if (!m_listenerDone) {
            m_returned.push_back(connection);
            Wake();
            return;
        }
    }
    Close(connection.fd);
}

void HealthHttpServer::Close(int fd) {
    ::close(fd);
    --m_open;
    Wake();  // a listener waiting for a free place looks again
}

}  // namespace kavo::diagnostics
