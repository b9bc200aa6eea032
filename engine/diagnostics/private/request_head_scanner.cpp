/*
 * Walks a request's bytes once, up to the empty line that ends the head, then compares the buffer
 * size with head plus declared body. Scan cuts out the lines and passes the header lines to
 * LookAtHeaderLine, which either notes the body length or returns a refusal. Progress is kept as
 * offsets into the buffer, so the caller must keep the bytes from the request's first one until
 * Reset.
 */
#include "engine/diagnostics/private/request_head_scanner.h"

#include <cctype>

namespace kavo::diagnostics {

namespace {

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        // A negative char would be undefined behaviour in tolower, hence the casts.
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

}  // namespace

void RequestHeadScanner::Reset() {
    *this = RequestHeadScanner(m_limits);
}

RequestVerdict RequestHeadScanner::LookAtHeaderLine(std::string_view line) {
    const std::size_t colon = line.find(':');
    if (colon == 0 || colon == std::string_view::npos) {
        return RequestVerdict::Malformed;
    }
    const std::string_view name = line.substr(0, colon);
    const std::string_view value = TrimBlanks(line.substr(colon + 1));
    if (EqualsIgnoringCase(name, "Transfer-Encoding")) {
        return RequestVerdict::LengthRequired;
    }
    if (!EqualsIgnoringCase(name, "Content-Length")) {
        // To Scan, Incomplete means that this line is acceptable and the walk goes on.
        return RequestVerdict::Incomplete;
    }
    // Digits only; more than the body bound is refused before its size can
    // overflow anything.
    if (value.empty()) {
        return RequestVerdict::Malformed;
    }
    std::size_t length = 0;
    for (const char c : value) {
        if (c < '0' || c > '9') {
            return RequestVerdict::Malformed;
        }
        length = length * 10 + static_cast<std::size_t>(c - '0');
        // Checked after every digit: with a bound of 8192, "81920" passes at 8, 81, 819 and 8192
        // and is refused at the last 0.
        if (length > m_limits.maxBodyBytes) {
            return RequestVerdict::BodyTooLarge;
        }
    }
    // Two different lengths leave the body's end open to two readings.
    if (m_lengthSeen && length != m_bodyBytes) {
        return RequestVerdict::Malformed;
    }
    m_lengthSeen = true;
    m_bodyBytes = length;
    return RequestVerdict::Incomplete;
}

RequestVerdict RequestHeadScanner::Scan(std::string_view request) {
    while (m_headEnd == 0 && m_position < request.size()) {
        const char c = request[m_position];
        // The first test keeps the index from going below zero at the buffer's start. The CR is
        // read from the buffer again, so a CR LF pair split between two calls is still recognised.
        const bool afterCr = m_position > m_lineStart && request[m_position - 1] == '\r';
        if (c == '\n') {
            // Lines end in CR LF only: a bare LF is read as a line end by
            // some parsers and not by others.
            if (!afterCr) {
                return RequestVerdict::Malformed;
            }
            // Leaves out the CR: for "GET / HTTP/1.1" the LF is at 15, so the length is 15 - 1 - 0
            // = 14.
            const std::string_view line = request.substr(m_lineStart, m_position - 1 - m_lineStart);
            ++m_position;
            if (m_position > m_limits.maxHeadBytes) {
                return RequestVerdict::HeadTooLarge;
            }
            if (line.empty()) {
                if (m_lines == 0) {
                    return RequestVerdict::Malformed;  // no request line
                }
                m_headEnd = m_position;
                break;
            }
            if (m_lines > 0) {
                const RequestVerdict verdict = LookAtHeaderLine(line);
                if (verdict != RequestVerdict::Incomplete) {
                    return verdict;
                }
            }
            ++m_lines;
            m_lineStart = m_position;
            if (m_lines > m_limits.maxHeaderLines + 1) {
                return RequestVerdict::HeadTooLarge;
            }
            continue;
        }
        const auto byte = static_cast<unsigned char>(c);
        // A CR passes here and is judged by the byte after it, which must be LF.
        if (afterCr || (byte < 0x20 && c != '\t' && c != '\r') || byte == 0x7F) {
            return RequestVerdict::Malformed;  // a lone CR, NUL or another control byte
        }
        ++m_position;
        if (m_position > m_limits.maxHeadBytes) {
            return RequestVerdict::HeadTooLarge;
        }
    }
    if (m_headEnd == 0) {
        return RequestVerdict::Incomplete;
    }
    // Bytes beyond the request do not matter: a 60-byte head declaring 5 is complete from 65 bytes
    // on.
    return request.size() >= GetRequestBytes() ? RequestVerdict::Complete : RequestVerdict::Incomplete;
}

}  // namespace kavo::diagnostics
