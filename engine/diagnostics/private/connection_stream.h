#pragma once

#include <httplib.h>

#include <array>
#include <cstddef>
#include <cstdint>

namespace kavo::diagnostics {

/// How long one request may take to arrive and its answer to leave, and how
/// large its head (request line and header lines) may grow.
struct RequestLimits {
    double timeoutSeconds = 1.0;          // from the first read of a request to the last
    std::size_t maxHeadBytes = 16 * 1024;  // request line and header lines, line ends included
    std::uint32_t maxHeaderLines = 100;   // header lines, without the request line
};

/// The HTTP library's view of one accepted, non-blocking connection while a
/// worker serves a request on it. Reads are buffered (the library reads the
/// head a byte at a time), wait at most until the request's deadline, and
/// stop with an error once the head passes its limits; the library then
/// fails the request instead of collecting headers without end. Bytes left
/// in the buffer after a request are the start of the next one.
class ConnectionStream final : public httplib::Stream {
public:
    ConnectionStream(int fd, const RequestLimits& limits);

    /// Starts the next request on this connection: a fresh deadline and a
    /// fresh head count.
    void BeginRequest();
    /// True when the last request's head passed a limit. Writes are then
    /// swallowed, so the caller answers once, in its own words.
    [[nodiscard]] bool HeadTooLarge() const { return m_headTooLarge; }
    /// True when bytes of a following request are already buffered.
    [[nodiscard]] bool HasBuffered() const { return m_begin < m_end; }
    /// Writes all of `text` before the deadline; false when it cannot.
    bool WriteAll(const char* data, std::size_t size);

    bool is_readable() const override;
    bool is_writable() const override;
    ssize_t read(char* ptr, size_t size) override;
    ssize_t write(const char* ptr, size_t size) override;
    void get_remote_ip_and_port(std::string& ip, int& port) const override;
    void get_local_ip_and_port(std::string& ip, int& port) const override;
    socket_t socket() const override { return m_fd; }

private:
    // Waits for the socket to become ready for `events` until the deadline.
    [[nodiscard]] bool WaitFor(short events) const;
    // Counts handed-out head bytes; false once a limit is passed.
    [[nodiscard]] bool CountHead(const char* data, std::size_t size);

    int m_fd;
    RequestLimits m_limits;
    double m_deadline = 0.0;  // pal::GetTimeSeconds
    std::array<char, 4096> m_buffer{};
    std::size_t m_begin = 0;
    std::size_t m_end = 0;
    bool m_inHead = true;
    bool m_headTooLarge = false;
    std::size_t m_headBytes = 0;
    std::uint32_t m_headLines = 0;   // finished lines, the request line included
    std::size_t m_lineLength = 0;    // bytes of the current line so far
};

}  // namespace kavo::diagnostics
