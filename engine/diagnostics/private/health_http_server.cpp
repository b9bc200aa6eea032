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
#include <limits>
#include <string_view>

#include "engine/core/platform/platform_time.h"
#include "engine/core/platform/signal_stack.h"
#include "engine/diagnostics/private/connection_stream.h"

namespace kavo::diagnostics {

namespace {

// New connections taken per pass of the loop, so connections already held
// are looked at between batches: a request that waits in a held connection
// is served before newer arrivals can push that connection out.
constexpr int kAcceptBatch = 16;
// After the last answer, what the client still sends is read and dropped
// for this long (or this much) before closing: closing with unread bytes
// would reset the connection, and the client could lose answers it has not
// read yet.
constexpr double kLingerSeconds = 1.0;
constexpr std::size_t kLingerBytes = 256 * 1024;
// Out of descriptors: wait this long before trying to accept again.
constexpr int kNoDescriptorsWaitMs = 10;
constexpr std::size_t kReadChunk = 4096;

constexpr char kBadRequest[] =
    "HTTP/1.1 400 Bad Request\r\n"
    "Content-Length: 0\r\n"
    "Connection: close\r\n"
    "\r\n";
constexpr char kLengthRequired[] =
    "HTTP/1.1 411 Length Required\r\n"
    "Content-Length: 0\r\n"
    "Connection: close\r\n"
    "\r\n";
constexpr char kBodyTooLarge[] =
    "HTTP/1.1 413 Payload Too Large\r\n"
    "Content-Length: 0\r\n"
    "Connection: close\r\n"
    "\r\n";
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
    m_workersStop = false;
    for (std::size_t i = 0; i < m_workers; ++i) {
        m_threads.emplace_back([this] {
            // Each worker gets its signal stack before its first request.
            pal::EnsureSignalStack();
            RunWorker();
        });
    }
    m_serving = true;
    std::vector<pollfd> fds;
    std::vector<Connection*> polled;
    bool waitForDescriptors = false;
    while (!m_stopping.load()) {
        double now = pal::GetTimeSeconds();
        TakeReturned(now);
        double nextDeadline = now + 1.0;
        for (const std::unique_ptr<Connection>& c : m_connections) {
            if (c->fd < 0 || c->inWork) {
                continue;
            }
            const double deadline = DeadlineOf(*c);
            if (now >= deadline) {
                CloseConnection(*c);  // too slow to send its request or read its answers
            } else {
                nextDeadline = std::min(nextDeadline, deadline);
            }
        }
        std::erase_if(m_connections, [](const std::unique_ptr<Connection>& c) { return c->fd < 0 && !c->inWork; });

        // With every place taken by connections in work there is nobody to
        // push out: new ones wait in the listen queue until a place frees.
        const bool canAccept =
            !waitForDescriptors && (m_open.load() < m_limits.maxOpen || CanMakeRoom());
        fds.clear();
        polled.clear();
        fds.push_back({m_wakeRead, POLLIN, 0});
        fds.push_back({canAccept ? svr_sock_.load() : -1, POLLIN, 0});
        for (const std::unique_ptr<Connection>& c : m_connections) {
            if (c->inWork || (c->peerClosed && c->output.empty() && !c->lingering)) {
                continue;
            }
            fds.push_back({c->fd, static_cast<short>(c->output.empty() ? POLLIN : POLLOUT), 0});
            polled.push_back(c.get());
        }
        int timeoutMs = std::clamp(static_cast<int>(std::ceil((nextDeadline - now) * 1000.0)), 0, 1000);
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
        now = pal::GetTimeSeconds();
        for (std::size_t i = 0; i < polled.size(); ++i) {
            const short revents = fds[i + 2].revents;
            Connection& c = *polled[i];
            if (revents == 0 || c.fd < 0) {
                continue;
            }
            if ((revents & POLLNVAL) != 0) {
                CloseConnection(c);
            } else if (!c.output.empty()) {
                WriteTo(c, now);  // an error or hang-up shows in the send
            } else {
                ReadFrom(c, now);
            }
        }
        if ((fds[1].revents & (POLLERR | POLLNVAL)) != 0) {
            break;  // the listening socket is gone
        }
        if ((fds[1].revents & POLLIN) != 0) {
            waitForDescriptors = !AcceptBatch(pal::GetTimeSeconds());
        }
    }

    CloseListening();
    // The workers finish what they hold (in memory only), then every
    // connection is closed.
    {
        std::lock_guard lock(m_queueMutex);
        m_workersStop = true;
    }
    m_queueWake.notify_all();
    for (std::thread& thread : m_threads) {
        thread.join();
    }
    m_threads.clear();
    {
        std::lock_guard lock(m_mutex);
        m_returned.clear();
    }
    for (const std::unique_ptr<Connection>& c : m_connections) {
        if (c->fd >= 0) {
            CloseConnection(*c);
        }
    }
    m_connections.clear();
    m_serving = false;
}

void HealthHttpServer::StopServing() {
    m_stopping = true;
    Wake();
}

bool HealthHttpServer::AcceptBatch(double now) {
    for (int i = 0; i < kAcceptBatch; ++i) {
        if (m_open.load() >= m_limits.maxOpen && !CanMakeRoom()) {
            return true;  // every place is in work: the rest wait in the listen queue
        }
        const int fd = ::accept4(svr_sock_.load(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno != EMFILE && errno != ENFILE) {
                return true;  // EAGAIN: none left; anything else is retried next pass
            }
            if (!PushOutLongestWaiting()) {
                return false;
            }
            continue;
        }
        // Answers go out as soon as they are whole; Nagle's algorithm would
        // hold a second write until the client's delayed acknowledgement.
        int yes = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        if (m_open.load() >= m_limits.maxOpen) {
            (void)PushOutLongestWaiting();  // the one waiting longest makes room
        }
        ++m_open;
        m_connections.push_back(std::make_unique<Connection>(fd, now, m_limits.request));
    }
    return true;
}

HealthHttpServer::Connection* HealthHttpServer::FindLongestWaiting() const {
    Connection* longest = nullptr;
    for (const std::unique_ptr<Connection>& c : m_connections) {
        if (c->fd >= 0 && !c->inWork && (longest == nullptr || c->since < longest->since)) {
            longest = c.get();
        }
    }
    return longest;
}

bool HealthHttpServer::CanMakeRoom() {
    if (FindLongestWaiting() != nullptr) {
        return true;
    }
    std::lock_guard lock(m_queueMutex);
    return !m_requests.empty();
}

bool HealthHttpServer::PushOutLongestWaiting() {
    Connection* longest = FindLongestWaiting();
    if (longest == nullptr) {
        // Under a flood of whole requests every place can be queued for a
        // worker; a newcomer (perhaps a probe) then takes the place of the
        // request that has waited longest, rather than waiting behind all.
        std::lock_guard lock(m_queueMutex);
        if (m_requests.empty()) {
            return false;
        }
        longest = m_requests.front();
        m_requests.pop_front();
        longest->inWork = false;
    }
    CloseConnection(*longest);
    return true;
}

double HealthHttpServer::DeadlineOf(const Connection& c) const {
    if (c.lingering) {
        return c.since + kLingerSeconds;
    }
    if (!c.output.empty() || !c.input.empty()) {
        return c.since + m_limits.request.timeoutSeconds;
    }
    return c.since + m_limits.idleSeconds;
}

void HealthHttpServer::ReadFrom(Connection& c, double now) {
    char buffer[kReadChunk];
    std::size_t room = sizeof buffer;
    if (!c.lingering) {
        // The scanner refuses a request before it passes this, so a
        // connection never buffers more.
        const std::size_t most = m_limits.request.maxHeadBytes + m_limits.request.maxBodyBytes;
        room = std::min(room, most + 1 - std::min(most, c.input.size()));
    }
    const ssize_t n = ::recv(c.fd, buffer, room, 0);
    if (n < 0) {
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            CloseConnection(c);
        }
        return;
    }
    if (c.lingering) {
        c.lingered += static_cast<std::size_t>(n);
        if (n == 0 || c.lingered > kLingerBytes) {
            CloseConnection(c);  // the client has what it was sent
        }
        return;
    }
    if (n == 0) {
        c.peerClosed = true;  // it may still wait for the answers to what it sent
    } else {
        if (c.input.empty()) {
            c.since = now;  // a request begins: its deadline starts
        }
        c.input.append(buffer, static_cast<std::size_t>(n));
    }
    Advance(c, now);
}

void HealthHttpServer::WriteTo(Connection& c, double now) {
    while (!c.output.empty()) {
        const ssize_t n = ::send(c.fd, c.output.data(), c.output.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            c.output.erase(0, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return;  // the rest when the client has read some
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        CloseConnection(c);
        return;
    }
    c.since = now;  // sent: the connection waits afresh
    Advance(c, now);
}

void HealthHttpServer::Advance(Connection& c, double now) {
    if (c.fd < 0 || c.inWork || c.lingering) {
        return;
    }
    if (!c.output.empty()) {
        WriteTo(c, now);
        return;
    }
    if (c.closing) {
        StartLinger(c, now);
        return;
    }
    const RequestVerdict verdict =
        c.input.empty() ? RequestVerdict::Incomplete : c.scanner.Scan(c.input);
    switch (verdict) {
        case RequestVerdict::Complete:
            c.inWork = true;
            Enqueue(c);
            return;
        case RequestVerdict::Incomplete:
            if (c.peerClosed) {
                CloseConnection(c);  // nothing more will come
            }
            return;
        case RequestVerdict::Malformed:
            Refuse(c, kBadRequest, now);
            return;
        case RequestVerdict::HeadTooLarge:
            Refuse(c, kHeadTooLarge, now);
            return;
        case RequestVerdict::BodyTooLarge:
            Refuse(c, kBodyTooLarge, now);
            return;
        case RequestVerdict::LengthRequired:
            Refuse(c, kLengthRequired, now);
            return;
    }
}

void HealthHttpServer::Refuse(Connection& c, const char* answer, double now) {
    // One answer for the request, whatever follows it, then the close.
    c.input.clear();
    c.output = answer;
    c.closing = true;
    c.since = now;
    WriteTo(c, now);
}

void HealthHttpServer::StartLinger(Connection& c, double now) {
    ::shutdown(c.fd, SHUT_WR);
    c.input.clear();
    c.lingering = true;
    c.since = now;
    if (c.peerClosed) {
        CloseConnection(c);
    }
}

void HealthHttpServer::CloseConnection(Connection& c) {
    ::close(c.fd);
    c.fd = -1;
    --m_open;
}

void HealthHttpServer::TakeReturned(double now) {
    std::vector<Connection*> back;
    {
        std::lock_guard lock(m_mutex);
        back.swap(m_returned);
    }
    for (Connection* c : back) {
        c->inWork = false;
        c->since = now;  // answers to send, or a fresh wait for the next request
        Advance(*c, now);
    }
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

void HealthHttpServer::Enqueue(Connection& c) {
    const std::string_view request(c.input);
    const bool probe = request.starts_with("GET /health ") || request.starts_with("GET /health?") ||
                       request.starts_with("HEAD /health ");
    {
        std::lock_guard lock(m_queueMutex);
        (probe ? m_probes : m_requests).push_back(&c);
    }
    m_queueWake.notify_one();
}

void HealthHttpServer::RunWorker() {
    for (;;) {
        Connection* next = nullptr;
        {
            std::unique_lock lock(m_queueMutex);
            m_queueWake.wait(lock, [this] { return m_workersStop || !m_probes.empty() || !m_requests.empty(); });
            std::deque<Connection*>& queue = !m_probes.empty() ? m_probes : m_requests;
            if (queue.empty()) {
                return;  // stopping, and everything queued is answered
            }
            next = queue.front();
            queue.pop_front();
        }
        ServeRequests(*next);
    }
}

void HealthHttpServer::ServeRequests(Connection& c) {
    ConnectionStream stream(c.fd, c.input, c.output);
    std::size_t begin = 0;
    for (std::uint32_t turn = 1;; ++turn) {
        const std::size_t end = begin + c.scanner.GetRequestBytes();
        stream.BeginRequest(begin, end);
        ++c.requests;
        const bool last = c.requests >= m_limits.maxRequestsPerConnection || m_stopping.load();
        bool routed = false;
        bool closedByClient = false;
        const bool answered = process_request(stream, last, closedByClient, [&routed](httplib::Request& request) {
            routed = true;
            // Every answer is a short text: ranges are ignored, so a request
            // for many ranges costs one whole answer, not one per range.
            request.ranges.clear();
        });
        begin = end;
        // The library's own refusals (a request line it cannot parse, a
        // Range it cannot read) end the connection as ours do: what follows
        // a request that could not be read cannot be trusted to be the next
        // request.
        if (!answered || !routed || closedByClient || last) {
            c.closing = true;
            break;
        }
        c.scanner.Reset();
        if (turn >= m_limits.requestsPerTurn || c.output.size() >= m_limits.maxPendingAnswerBytes ||
            c.scanner.Scan(std::string_view(c.input).substr(begin)) != RequestVerdict::Complete) {
            break;  // the listener sends, reads on, and hands it back
        }
    }
    c.input.erase(0, begin);
    {
        std::lock_guard lock(m_mutex);
        m_returned.push_back(&c);
    }
    Wake();
}

}  // namespace kavo::diagnostics
