#pragma once

#include <httplib.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace kavo::diagnostics {

/// Bounds on one answer an engine HTTP client reads. The library itself
/// collects header lines without end and waits for each byte only up to its
/// read time-out, so a hostile server could fill memory with headers or
/// trickle an answer for ever.
struct HttpAnswerLimits {
    std::size_t maxHeadBytes = 64 * 1024;  // status line and header lines, line ends included
    std::uint32_t maxHeaderLines = 100;    // header lines, without the status line
    std::size_t maxBodyBytes = 8 * 1024 * 1024;  // bytes after the head as they arrive (chunk framing included)
    std::uint32_t totalMs = 10000;         // from the request's first byte to the answer's last
    // When set and raised (by another thread), the request ends at its next
    // wait for the peer, within about 50 ms.
    const std::atomic<bool>* stop = nullptr;
};

/// Which bound an answer passed; None while it stays within them.
enum class HttpAnswerBreach : std::uint8_t { None, HeadTooLarge, TooManyHeaderLines, BodyTooLarge, TooSlow, Stopped };

/// A short reason for a log line, e.g. "answer head larger than 65536 bytes".
[[nodiscard]] std::string DescribeHttpAnswerBreach(HttpAnswerBreach breach, const HttpAnswerLimits& limits);

/// True when `text` holds CR, LF or NUL, which would end a header line or
/// the request line early and let the rest be read as headers of its own.
[[nodiscard]] bool HasLineBreakOrNul(std::string_view text);

/// An HTTP client of the library (TLS when `https`, verifying the server's
/// certificate and host name) whose requests are written and answers read
/// through a stream of our own that holds the limits: past one, the read
/// fails and the library ends the request with an error; GetBreach then
/// names the bound. One request at a time; made for one exchange.
class BoundedHttpClient {
public:
    BoundedHttpClient(bool https, const std::string& host, std::uint16_t port, const HttpAnswerLimits& limits);
    ~BoundedHttpClient();
    BoundedHttpClient(const BoundedHttpClient&) = delete;
    BoundedHttpClient& operator=(const BoundedHttpClient&) = delete;

    /// The library's client, for settings and the request itself.
    [[nodiscard]] httplib::ClientImpl& Get();
    /// The TLS client when https, else null (for its verification result).
    [[nodiscard]] httplib::SSLClient* GetTls();
    /// The bound the last request passed, if any.
    [[nodiscard]] HttpAnswerBreach GetBreach() const;

    struct Guard;  // the limits and what the last request used of them

private:
    std::unique_ptr<Guard> m_guard;
    std::unique_ptr<httplib::ClientImpl> m_client;
    httplib::SSLClient* m_tls = nullptr;
};

}  // namespace kavo::diagnostics
