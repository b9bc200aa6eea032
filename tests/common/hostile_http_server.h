#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>

namespace kavo::test {

/// A local HTTP server that answers every request with `head` and then
/// `piece` again and again: as fast as the client takes it (endless headers
/// or an endless body), or one piece every `pause` (a trickle). An answer
/// ends when the client goes, after `maxBytes`, or when the server is
/// destroyed. It counts what it sent, so a test sees how much a client took.
class HostileHttpServer {
public:
    HostileHttpServer(std::string head, std::string piece, std::chrono::milliseconds pause = {},
                      std::size_t maxBytes = 256u * 1024 * 1024);
    ~HostileHttpServer();
    HostileHttpServer(const HostileHttpServer&) = delete;
    HostileHttpServer& operator=(const HostileHttpServer&) = delete;

    [[nodiscard]] std::uint16_t Port() const { return m_port; }
    /// "http://127.0.0.1:<port><path>".
    [[nodiscard]] std::string Url(const std::string& path = "") const;
    /// Bytes sent over every connection so far.
    [[nodiscard]] std::size_t BytesSent() const { return m_sent.load(); }
    /// Requests read so far.
    [[nodiscard]] int Requests() const { return m_requests.load(); }

private:
    void Serve();
    void Answer(int client);

    std::string m_head;
    std::string m_piece;
    std::chrono::milliseconds m_pause;
    std::size_t m_maxBytes;
    int m_socket = -1;
    std::uint16_t m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<std::size_t> m_sent{0};
    std::atomic<int> m_requests{0};
    std::thread m_thread;
};

}  // namespace kavo::test
