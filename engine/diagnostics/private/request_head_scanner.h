#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kavo::diagnostics {

/// How long a request may take to arrive and its answer to leave, and how
/// large it may grow.
struct RequestLimits {
    double timeoutSeconds = 1.0;           // from a request's first byte until it is whole; also for its answer to leave
    std::size_t maxHeadBytes = 16 * 1024;  // request line and header lines, line ends included
    std::uint32_t maxHeaderLines = 100;    // header lines, without the request line
    std::size_t maxBodyBytes = 8 * 1024;   // a declared body; every route is a GET without one
};

/// What the bytes buffered for one request amount to so far.
enum class RequestVerdict {
    Incomplete,      // more bytes are needed
    Complete,        // head and body are all there
    Malformed,       // a bare LF or CR, a control byte, a header line without a colon, a bad length
    HeadTooLarge,    // past maxHeadBytes or maxHeaderLines
    BodyTooLarge,    // a declared body past maxBodyBytes
    LengthRequired,  // a Transfer-Encoding body; only a declared length is taken
};

/// Decides, before anybody parses a request, whether the bytes buffered for
/// it hold a whole request and whether it stays within the limits, so the
/// server hands only whole requests to its workers and refuses the rest with
/// one answer. Only the framing is looked at (line ends, control bytes,
/// Content-Length, Transfer-Encoding); the HTTP library parses the rest. A
/// scan resumes where the previous one stopped, so a client that sends a
/// byte at a time costs one look per byte.
class RequestHeadScanner {
public:
    explicit RequestHeadScanner(const RequestLimits& limits) : m_limits(limits) {}

    /// Forgets the request looked at so far; the next Scan starts a new one.
    void Reset();
    /// Looks at `request` (the buffered bytes from the request's first byte
    /// on; later calls see the same bytes with more appended).
    [[nodiscard]] RequestVerdict Scan(std::string_view request);
    /// Bytes of the whole request (head and body) once Scan said Complete.
    [[nodiscard]] std::size_t GetRequestBytes() const { return m_headEnd + m_bodyBytes; }

private:
    [[nodiscard]] RequestVerdict LookAtHeaderLine(std::string_view line);

    RequestLimits m_limits;
    std::size_t m_position = 0;   // next byte to look at
    std::size_t m_lineStart = 0;
    std::uint32_t m_lines = 0;    // finished lines, the request line included
    std::size_t m_headEnd = 0;    // bytes of the head with its empty line; 0 while unfinished
    std::size_t m_bodyBytes = 0;  // the declared Content-Length
    bool m_lengthSeen = false;
};

}  // namespace kavo::diagnostics
