#include "engine/online/private/http_transport.h"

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
    try {
        std::unique_ptr<httplib::ClientImpl> client;
        httplib::SSLClient* tls = nullptr;
        if (request.https) {
            auto sslClient = std::make_unique<httplib::SSLClient>(request.host, request.port);
            // Verification is the library's default; stated so it cannot drift.
            sslClient->enable_server_certificate_verification(true);
            tls = sslClient.get();
            client = std::move(sslClient);
        } else {
            client = std::make_unique<httplib::ClientImpl>(request.host, request.port);
        }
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

        // The library's time-outs bound each wait for data; the whole request
        // gets the connect time-out and a read and a write time-out.
        const auto budget = std::chrono::milliseconds(static_cast<std::uint32_t>(request.connectTimeoutMs)) +
                            2 * std::chrono::milliseconds(static_cast<std::uint32_t>(request.readWriteTimeoutMs));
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
        if (!sent || error != httplib::Error::Success || expired) {
            if (expired) {
                response.failure = "no complete answer within " + std::to_string(budget.count()) + " ms";
            } else if (tooLarge) {
                response.failure = TooLargeReason(request.maxBodyBytes);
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
