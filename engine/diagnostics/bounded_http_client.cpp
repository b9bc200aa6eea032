#include "engine/diagnostics/bounded_http_client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstring>

#include "engine/diagnostics/private/socket_address.h"

namespace kavo::diagnostics {

struct BoundedHttpClient::Guard {
    HttpAnswerLimits limits;
    HttpAnswerBreach breach = HttpAnswerBreach::None;
};

namespace {

using Clock = std::chrono::steady_clock;

// How often a wait for the peer looks at the request's stop flag.
constexpr std::chrono::milliseconds kStopCheckInterval{50};

// One request's bytes on a non-blocking socket (TLS or plain), with the
// whole-request deadline and the answer's size limits. Reads are buffered:
// the library reads the head a byte at a time.
class BoundedStream final : public httplib::Stream {
public:
    BoundedStream(int fd, SSL* ssl, BoundedHttpClient::Guard& guard, std::chrono::microseconds readTimeout,
                  std::chrono::microseconds writeTimeout)
        : m_fd(fd),
          m_ssl(ssl),
          m_guard(guard),
          m_deadline(Clock::now() + std::chrono::milliseconds(guard.limits.totalMs)),
          m_readTimeout(readTimeout),
          m_writeTimeout(writeTimeout) {}

    bool is_readable() const override {
        return m_begin < m_end || (m_ssl != nullptr && SSL_pending(m_ssl) > 0) || Wait(POLLIN, m_readTimeout);
    }
    bool is_writable() const override { return Wait(POLLOUT, m_writeTimeout); }

    ssize_t read(char* ptr, size_t size) override {
        if (m_guard.breach != HttpAnswerBreach::None) {
            return -1;
        }
        if (m_begin == m_end) {
            const ssize_t filled = Fill();
            if (filled <= 0) {
                return filled;
            }
        }
        const std::size_t count = std::min(size, m_end - m_begin);
        const char* start = m_buffer.data() + m_begin;
        if (!Count(start, count)) {
            return -1;
        }
        std::memcpy(ptr, start, count);
        m_begin += count;
        return static_cast<ssize_t>(count);
    }

    ssize_t write(const char* ptr, size_t size) override {
        const int chunk = static_cast<int>(std::min<std::size_t>(size, INT_MAX));
        for (;;) {
            if (!InTime()) {
                return -1;
            }
            if (m_ssl != nullptr) {
                ERR_clear_error();
                const int n = SSL_write(m_ssl, ptr, chunk);
                if (n > 0) {
                    return n;
                }
                const int error = SSL_get_error(m_ssl, n);
                // A non-blocking TLS write is repeated with the same bytes.
                if (!(error == SSL_ERROR_WANT_WRITE && Wait(POLLOUT, m_writeTimeout)) &&
                    !(error == SSL_ERROR_WANT_READ && Wait(POLLIN, m_writeTimeout))) {
                    return -1;
                }
                continue;
            }
            const ssize_t n = ::send(m_fd, ptr, size, MSG_NOSIGNAL);
            if (n >= 0) {
                return n;
            }
            if (errno == EINTR) {
                continue;
            }
            if ((errno != EAGAIN && errno != EWOULDBLOCK) || !Wait(POLLOUT, m_writeTimeout)) {
                return -1;
            }
        }
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override { DescribePeerAddress(m_fd, ip, port); }
    void get_local_ip_and_port(std::string& ip, int& port) const override { DescribeLocalAddress(m_fd, ip, port); }
    socket_t socket() const override { return m_fd; }

private:
    [[nodiscard]] bool InTime() const {
        if (m_guard.limits.stop != nullptr && m_guard.limits.stop->load(std::memory_order_acquire)) {
            m_guard.breach = HttpAnswerBreach::Stopped;
            return false;
        }
        if (Clock::now() < m_deadline) {
            return true;
        }
        m_guard.breach = HttpAnswerBreach::TooSlow;
        return false;
    }

    // Waits for `events` up to the library's time-out for one wait and the
    // request's deadline, whichever comes first.
    [[nodiscard]] bool Wait(short events, std::chrono::microseconds timeout) const {
        const Clock::time_point waitEnd = Clock::now() + timeout;
        for (;;) {
            if (!InTime()) {
                return false;
            }
            Clock::time_point end = std::min(waitEnd, m_deadline);
            if (m_guard.limits.stop != nullptr) {
                // Short polls, so that a raised stop flag is seen soon.
                end = std::min(end, Clock::now() + kStopCheckInterval);
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count() + 1;
            if (Clock::now() >= waitEnd) {
                return false;  // the library's read or write time-out
            }
            pollfd entry{m_fd, events, 0};
            const int ready = ::poll(&entry, 1, static_cast<int>(std::max<long long>(left, 0)));
            if (ready > 0) {
                return true;  // an error or hang-up also ends the wait; the next call reports it
            }
            if (ready < 0 && errno != EINTR) {
                return false;
            }
        }
    }

    // Reads what has arrived into the buffer: >0 bytes, 0 at the end, -1 on
    // an error, a time-out or the deadline.
    ssize_t Fill() {
        m_begin = m_end = 0;
        for (;;) {
            if (!InTime()) {
                return -1;
            }
            if (m_ssl != nullptr) {
                ERR_clear_error();
                const int n = SSL_read(m_ssl, m_buffer.data(), static_cast<int>(m_buffer.size()));
                if (n > 0) {
                    m_end = static_cast<std::size_t>(n);
                    return n;
                }
                const int error = SSL_get_error(m_ssl, n);
                if (error == SSL_ERROR_WANT_READ) {
                    if (!Wait(POLLIN, m_readTimeout)) {
                        return -1;
                    }
                } else if (error == SSL_ERROR_WANT_WRITE) {
                    if (!Wait(POLLOUT, m_readTimeout)) {
                        return -1;
                    }
                } else {
                    return n == 0 ? 0 : -1;  // closed (cleanly or not) or failed, as the library reads it
                }
                continue;
            }
            const ssize_t n = ::recv(m_fd, m_buffer.data(), m_buffer.size(), 0);
            if (n >= 0) {
                m_end = static_cast<std::size_t>(n);
                return n;
            }
            if (errno == EINTR) {
                continue;
            }
            if ((errno != EAGAIN && errno != EWOULDBLOCK) || !Wait(POLLIN, m_readTimeout)) {
                return -1;
            }
        }
    }

    // Counts handed-out bytes against the limits; false once one is passed.
    [[nodiscard]] bool Count(const char* data, std::size_t size) {
        const HttpAnswerLimits& limits = m_guard.limits;
        std::size_t i = 0;
        for (; i < size && m_inHead; ++i) {
            ++m_headBytes;
            if (data[i] != '\n') {
                ++m_lineLength;
            } else if (m_lineLength <= 1 && m_headLines > 0) {
                m_inHead = false;  // the empty line after the status line ends the head
            } else {
                ++m_headLines;
                m_lineLength = 0;
            }
            if (m_headBytes > limits.maxHeadBytes) {
                m_guard.breach = HttpAnswerBreach::HeadTooLarge;
                return false;
            }
            if (m_headLines > limits.maxHeaderLines + 1) {
                m_guard.breach = HttpAnswerBreach::TooManyHeaderLines;
                return false;
            }
        }
        m_bodyBytes += size - i;
        if (m_bodyBytes > limits.maxBodyBytes) {
            m_guard.breach = HttpAnswerBreach::BodyTooLarge;
            return false;
        }
        return true;
    }

    int m_fd;
    SSL* m_ssl;
    BoundedHttpClient::Guard& m_guard;
    Clock::time_point m_deadline;
    std::chrono::microseconds m_readTimeout;
    std::chrono::microseconds m_writeTimeout;
    std::array<char, 4096> m_buffer{};
    std::size_t m_begin = 0;
    std::size_t m_end = 0;
    bool m_inHead = true;
    std::size_t m_headBytes = 0;
    std::uint32_t m_headLines = 0;  // finished lines, the status line included
    std::size_t m_lineLength = 0;
    std::size_t m_bodyBytes = 0;
};

// The library's client with its socket work routed through BoundedStream.
// The library connects (and shakes hands for TLS) as before; only the
// exchange itself runs on our stream, on a socket made non-blocking for it.
template <class Base>
class LimitedClient final : public Base {
public:
    LimitedClient(const std::string& host, int port, BoundedHttpClient::Guard& guard)
        : Base(host, port), m_guard(guard) {}

private:
    bool process_socket(const typename Base::Socket& socket,
                        std::function<bool(httplib::Stream& strm)> callback) override {
        m_guard.breach = HttpAnswerBreach::None;
        const int flags = ::fcntl(socket.sock, F_GETFL);
        if (flags < 0 || ::fcntl(socket.sock, F_SETFL, flags | O_NONBLOCK) != 0) {
            return false;
        }
        using std::chrono::microseconds;
        using std::chrono::seconds;
        BoundedStream stream(socket.sock, socket.ssl, m_guard,
                             seconds(this->read_timeout_sec_) + microseconds(this->read_timeout_usec_),
                             seconds(this->write_timeout_sec_) + microseconds(this->write_timeout_usec_));
        const bool ok = callback(stream);
        (void)::fcntl(socket.sock, F_SETFL, flags);  // the library closes TLS on a blocking socket
        return ok;
    }

    BoundedHttpClient::Guard& m_guard;
};

}  // namespace

std::string DescribeHttpAnswerBreach(HttpAnswerBreach breach, const HttpAnswerLimits& limits) {
    switch (breach) {
        case HttpAnswerBreach::None:
            return {};
        case HttpAnswerBreach::HeadTooLarge:
            return "answer head larger than " + std::to_string(limits.maxHeadBytes) + " bytes";
        case HttpAnswerBreach::TooManyHeaderLines:
            return "answer with more than " + std::to_string(limits.maxHeaderLines) + " header lines";
        case HttpAnswerBreach::BodyTooLarge:
            return "answer larger than " + std::to_string(limits.maxBodyBytes) + " bytes after its head";
        case HttpAnswerBreach::TooSlow:
            return "no complete answer within " + std::to_string(limits.totalMs) + " ms";
        case HttpAnswerBreach::Stopped:
            return "stopped at shutdown";
    }
    return {};
}

bool HasLineBreakOrNul(std::string_view text) {
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

BoundedHttpClient::BoundedHttpClient(bool https, const std::string& host, std::uint16_t port,
                                     const HttpAnswerLimits& limits)
    : m_guard(std::make_unique<Guard>()) {
    m_guard->limits = limits;
    if (https) {
        auto tls = std::make_unique<LimitedClient<httplib::SSLClient>>(host, port, *m_guard);
        // Verification is the library's default; stated so it cannot drift.
        tls->enable_server_certificate_verification(true);
        m_tls = tls.get();
        m_client = std::move(tls);
    } else {
        m_client = std::make_unique<LimitedClient<httplib::ClientImpl>>(host, port, *m_guard);
    }
}

BoundedHttpClient::~BoundedHttpClient() = default;

httplib::ClientImpl& BoundedHttpClient::Get() {
    return *m_client;
}

httplib::SSLClient* BoundedHttpClient::GetTls() {
    return m_tls;
}

HttpAnswerBreach BoundedHttpClient::GetBreach() const {
    return m_guard->breach;
}

}  // namespace kavo::diagnostics
