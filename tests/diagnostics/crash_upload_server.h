/*
 * Plays the collector's side of an upload on the loopback interface. The constructor binds and
 * listens before it starts one serving thread, so the port is known as soon as the object exists.
 * That thread accepts a connection, reads one whole request, records it under the mutex and then
 * sends the scripted status or puts the socket aside. The test's thread reads the records as
 * copies at any time. Destruction stops and joins the thread first and closes the sockets after
 * that.
 */
#pragma once
// A small HTTP endpoint for the crash-upload tests: it keeps every request
// byte for byte (request line, headers, body) and answers each with the next
// status of its script (the last one repeats). The status kNeverAnswer takes
// the request and holds the connection open without a word until the server
// is destroyed: an endpoint that accepts and never answers.

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kavo::test {

class CrashUploadServer {
public:
    // Zero is no HTTP status, so it cannot clash with one that a script wants sent.
    static constexpr int kNeverAnswer = 0;

    struct Request {
        std::string requestLine;
        std::vector<std::pair<std::string, std::string>> headers;  // names lower-cased
        std::string body;

        // The match is exact, so pass the name in lower case. The first of repeated headers wins,
        // and a missing header looks the same as an empty one.
        [[nodiscard]] std::string Header(const std::string& name) const {
            for (const auto& [key, value] : headers) {
                if (key == name) {
                    return value;
                }
            }
            return {};
        }
    };

    // The script needs at least one status, because the last one is reused for every later
    // request.
    explicit CrashUploadServer(std::vector<int> statuses) : m_statuses(std::move(statuses)) {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The zeroed port asks the kernel for any free one; getsockname below reads back which it
        // chose.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_listen, 16) != 0 ||
            ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            // After a failed setup the port stays 0 and no thread runs, which the destructor
            // allows for with joinable().
            return;
        }
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { Serve(); });
    }
    ~CrashUploadServer() {
        m_stop = true;
        // The join comes before the closes because the thread still uses m_listen and adds to
        // m_held until it ends.
        if (m_thread.joinable()) {
            m_thread.join();
        }
        for (const int held : m_held) {
            ::close(held);
        }
        if (m_listen >= 0) {
            ::close(m_listen);
        }
    }
    CrashUploadServer(const CrashUploadServer&) = delete;
    CrashUploadServer& operator=(const CrashUploadServer&) = delete;

    [[nodiscard]] std::uint16_t Port() const { return m_port; }
    [[nodiscard]] std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(m_port) + path;
    }
    [[nodiscard]] std::vector<Request> Requests() const {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }
    /// Connections accepted so far.
    [[nodiscard]] int Connections() const { return m_connections.load(); }

private:
    void Serve() {
        while (!m_stop) {
            pollfd fd{m_listen, POLLIN, 0};
            // The 50 ms limit lets the loop look at m_stop again while no client comes.
            if (::poll(&fd, 1, 50) <= 0) {
                continue;
            }
            const int client = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) {
                // Counted before the request is read, so a connection that sends nothing complete
                // still shows here but not in Requests().
                ++m_connections;
                if (Answer(client)) {
                    ::close(client);
                } else {
                    m_held.push_back(client);
                }
            }
        }
    }

    // One request per connection (the client asks to close). False when the
    // connection is to be held open unanswered.
    bool Answer(int client) {
        std::string data;
        char buffer[65536];
        std::size_t headerEnd = std::string::npos;
        std::size_t bodyLength = 0;
        while (true) {
            if (headerEnd == std::string::npos) {
                headerEnd = data.find("\r\n\r\n");
                if (headerEnd != std::string::npos) {
                    bodyLength = ContentLength(data.substr(0, headerEnd));
                }
            }
            // The 4 is the blank line's CR LF CR LF: with a head of 100 bytes and a declared body
            // of 20, reading ends at 124 bytes.
            if (headerEnd != std::string::npos && data.size() >= headerEnd + 4 + bodyLength) {
                break;
            }
            pollfd fd{client, POLLIN, 0};
            if (::poll(&fd, 1, 5000) <= 0) {
                // After five silent seconds the connection is closed unrecorded, and the script
                // does not move on.
                return true;
            }
            const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
            if (n <= 0) {
                return true;
            }
            data.append(buffer, static_cast<std::size_t>(n));
        }
        Request request;
        const std::string head = data.substr(0, headerEnd);
        std::size_t lineEnd = head.find("\r\n");
        request.requestLine = head.substr(0, lineEnd);
        // For "POST /u HTTP/1.1\r\nHost: a" the line ends at 16 and the header starts at 18; no
        // further line end is found, so the rest is taken and the loop ends.
        while (lineEnd != std::string::npos) {
            const std::size_t start = lineEnd + 2;
            lineEnd = head.find("\r\n", start);
            const std::string line = head.substr(start, lineEnd == std::string::npos ? std::string::npos : lineEnd - start);
            const std::size_t colon = line.find(':');
            if (colon == std::string::npos) {
                continue;
            }
            std::string name = line.substr(0, colon);
            std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
            std::string value = line.substr(colon + 1);
            value.erase(0, value.find_first_not_of(' '));
            request.headers.emplace_back(name, value);
        }
        request.body = data.substr(headerEnd + 4, bodyLength);
        int status = 0;
        {
            std::lock_guard lock(m_mutex);
            // The status is picked before the push, so the size is this request's index: {503,
            // 502, 204} gives 503, 502, 204, then 204 again.
            status = m_statuses[std::min(m_requests.size(), m_statuses.size() - 1)];
            m_requests.push_back(std::move(request));
        }
        // The request is already recorded here, so a test can see it arrive although no answer
        // follows.
        if (status == kNeverAnswer) {
            return false;
        }
        const std::string reply = "HTTP/1.1 " + std::to_string(status) +
                                  " Scripted\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        (void)::send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
        return true;
    }

    static std::size_t ContentLength(const std::string& head) {
        std::string lower = head;
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
        // The leading line end ties the match to the start of a header line. It makes the pattern
        // 17 characters long, and stoul skips the space before the number and stops at the line's
        // end.
        const std::size_t at = lower.find("\r\ncontent-length:");
        return at == std::string::npos ? 0 : std::stoul(lower.substr(at + 17));
    }

    std::vector<int> m_statuses;
    int m_listen = -1;
    std::uint16_t m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_connections{0};
    std::vector<int> m_held;  // the serving thread's own until it is joined
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::vector<Request> m_requests;
};

}  // namespace kavo::test
