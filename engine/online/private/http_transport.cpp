#include "engine/online/private/http_transport.h"

#include "engine/diagnostics/bounded_http_client.h"
#include "engine/online/online_stop.h"
#include "engine/online/private/request_watchdog.h"

#include <httplib.h>
#include <openssl/x509.h>

#include <chrono>
#include <cstdlib>
#include <exception>
#include <memory>

namespace kavo::online {
namespace {

// The library takes whole seconds and the remaining microseconds.
template <typename Client>
void SetTimeouts(Client& client, const HttpTransportRequest& request) {
    const auto connectMs = static_cast<std::uint32_t>(request.connectTimeoutMs);
    const auto readWriteMs = static_cast<std::uint32_t>(request.readWriteTimeoutMs);
    client.set_connection_timeout(connectMs / 1000, (connectMs % 1000) * 1000);
    client.set_read_timeout(readWriteMs / 1000, (readWriteMs % 1000) * 1000);
    client.set_write_timeout(readWriteMs / 1000, (readWriteMs % 1000) * 1000);
}

// No request blocks its caller longer than this, whatever its time-outs:
// the provider's calls run on the frame's thread.
constexpr std::chrono::milliseconds kMaxRequestTime{10000};
constexpr std::size_t kMaxAnswerHeadBytes = 64 * 1024;
constexpr std::uint32_t kMaxAnswerHeaderLines = 100;

std::string TooLargeReason(std::size_t bound) {
    return "response body larger than " + std::to_string(bound) + " bytes";
}

}  // namespace

HttpTransportResponse PerformHttpRequest(const HttpTransportRequest& request) {
    HttpTransportResponse response;
    const bool withBody = request.method == "POST" || request.method == "PUT";
    if (!withBody && request.method != "GET" && request.method != "DELETE") {
        response.failure = "unsupported method " + request.method;
        return response;
    }
    // CR, LF or NUL would end a header line or the request line early and
    // turn the rest into headers of its own.
    if (diagnostics::HasLineBreakOrNul(request.target)) {
        response.failure = "request target holds CR, LF or NUL";
        return response;
    }
    for (const auto& [name, value] : request.headers) {
        if (diagnostics::HasLineBreakOrNul(name) || diagnostics::HasLineBreakOrNul(value)) {
            response.failure = diagnostics::HasLineBreakOrNul(name) ? std::string("a header name holds CR, LF or NUL")
                                                                    : "header " + name + " holds CR, LF or NUL";
            return response;
        }
    }
    if (diagnostics::HasLineBreakOrNul(request.contentType)) {
        response.failure = "header Content-Type holds CR, LF or NUL";
        return response;
    }
    try {
        // The library's time-outs bound each wait for data; the whole request
        // gets the connect time-out and a read and a write time-out, and
        // never more than the ceiling.
        const auto budget =
            std::min(kMaxRequestTime, std::chrono::milliseconds(static_cast<std::uint32_t>(request.connectTimeoutMs)) +
                                          2 * std::chrono::milliseconds(static_cast<std::uint32_t>(request.readWriteTimeoutMs)));
        // Past the body bound the content receiver below stops first; the
        // stream's own bound also counts chunk framing, so an answer of
        // endless tiny chunks ends too.
        const diagnostics::HttpAnswerLimits limits{
            .maxHeadBytes = kMaxAnswerHeadBytes,
            .maxHeaderLines = kMaxAnswerHeaderLines,
            .maxBodyBytes = 2 * request.maxBodyBytes + 64 * 1024,
            .totalMs = static_cast<std::uint32_t>(budget.count()),
            .stop = &OnlineStopFlag(),
        };
        diagnostics::BoundedHttpClient bounded(request.https, request.host, request.port, limits);
        httplib::ClientImpl* client = &bounded.Get();
        httplib::SSLClient* tls = bounded.GetTls();
        SetTimeouts(*client, request);
        client->set_keep_alive(false);
        client->set_follow_location(false);

        httplib::Request req;
        req.method = request.method;
        req.path = request.target;
        for (const auto& [name, value] : request.headers) {
            req.headers.emplace(name, value);
        }
        if (withBody) {
            req.body = request.body;
            req.headers.emplace("Content-Type", request.contentType);
        }
        // The body is collected here, not by the library, so a hostile or
        // broken backend cannot make the process hold more than the bound.
        std::string body;
        bool tooLarge = false;
        req.response_handler = [&](const httplib::Response& res) {
            if (res.has_header("Content-Length")) {
                const std::string length = res.get_header_value("Content-Length");
                if (length.size() > 19 || std::strtoull(length.c_str(), nullptr, 10) > request.maxBodyBytes) {
                    tooLarge = true;
                    return false;
                }
            }
            return true;
        };
        req.content_receiver = [&](const char* data, std::size_t size, std::uint64_t, std::uint64_t) {
            if (size > request.maxBodyBytes - body.size()) {
                tooLarge = true;
                return false;
            }
            body.append(data, size);
            return true;
        };

        // Unwatched on every way out, an exception included, before the
        // client the action names is destroyed.
        struct Watch {
            RequestWatchdog& watchdog = RequestWatchdog::Get();
            RequestWatchdog::Id id = 0;
            bool done = false;
            bool End() {
                done = true;
                return watchdog.Unwatch(id);
            }
            ~Watch() {
                if (!done) {
                    (void)watchdog.Unwatch(id);
                }
            }
        } watch;
        watch.id = watch.watchdog.Watch(RequestWatchdog::Clock::now() + budget, [&client] { client->stop(); });
        httplib::Response res;
        httplib::Error error = httplib::Error::Success;
        const bool sent = client->send(req, res, error);
        const bool expired = watch.End();
        const diagnostics::HttpAnswerBreach breach = bounded.GetBreach();
        if (!sent || error != httplib::Error::Success || expired || breach != diagnostics::HttpAnswerBreach::None) {
            if (tooLarge) {
                response.failure = TooLargeReason(request.maxBodyBytes);
            } else if (breach != diagnostics::HttpAnswerBreach::None) {
                response.failure = diagnostics::DescribeHttpAnswerBreach(breach, limits);
            } else if (expired) {
                response.failure = "no complete answer within " + std::to_string(budget.count()) + " ms";
            } else if (error == httplib::Error::SSLServerVerification || error == httplib::Error::SSLConnection ||
                       error == httplib::Error::SSLLoadingCerts) {
                response.failure = error == httplib::Error::SSLServerVerification ? "TLS certificate verification failed"
                                   : error == httplib::Error::SSLLoadingCerts    ? "TLS trust store could not be loaded"
                                                                                 : "TLS handshake failed";
                const long verify = tls != nullptr ? tls->get_openssl_verify_result() : X509_V_OK;
                if (verify != X509_V_OK) {
                    response.failure += std::string(" (") + X509_verify_cert_error_string(verify) + ")";
                }
            }
            return response;
        }
        response.ok = true;
        response.status = res.status;
        response.body = std::move(body);
    } catch (const std::exception& e) {
        // The library reports through results; this only guards allocation
        // failures and the like, which must not escape a request.
        response = HttpTransportResponse{};
        response.failure = e.what();
    }
    return response;
}

}  // namespace kavo::online
