#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kavo::online {

/// One HTTP/1.1 exchange as the request layer asks for it. The connection is
/// opened for this request alone and closed after it.
struct HttpTransportRequest {
    bool https = false;  // TLS, verifying the certificate chain and host name against the system trust store
    std::string host;
    std::uint16_t port = 0;
    std::int32_t connectTimeoutMs = 0;
    std::int32_t readWriteTimeoutMs = 0;
    std::string method;  // "GET", "DELETE" (no body) or "POST", "PUT" (with body)
    std::string target;  // path and query, sent as given
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::string contentType;
    std::size_t maxBodyBytes = 0;  // a larger response body fails the exchange
};

/// What came back.
struct HttpTransportResponse {
    bool ok = false;          // a whole response arrived
    std::int32_t status = 0;  // 0 without a response
    std::string body;
    // Why no response counts: empty for an ordinary connection failure or
    // time-out, else a short reason worth an operator's attention (TLS
    // verification, an oversized body, an unsupported method).
    std::string failure;
};

/// Performs the exchange synchronously on the calling thread. Never throws.
[[nodiscard]] HttpTransportResponse PerformHttpRequest(const HttpTransportRequest& request);

}  // namespace kavo::online
