#pragma once

#include <httplib.h>

#include <cstddef>
#include <string>

namespace kavo::diagnostics {

/// The HTTP library's view of one whole request while a worker answers it.
/// The listener thread has already read the request into memory, so a
/// worker never waits for a client: reads come from the connection's input
/// and stop at the request's end (the library never reads into the next
/// pipelined request), and writes are collected for the listener to send.
class ConnectionStream final : public httplib::Stream {
public:
    /// `input` holds the request at `begin` (and possibly more after it);
    /// answers are appended to `output`. Both outlive the stream.
    ConnectionStream(int fd, const std::string& input, std::string& output);

    /// The next request occupies [begin, end) of the input.
    void BeginRequest(std::size_t begin, std::size_t end);

    bool is_readable() const override { return m_position < m_end; }
    bool is_writable() const override { return true; }
    ssize_t read(char* ptr, size_t size) override;
    ssize_t write(const char* ptr, size_t size) override;
    void get_remote_ip_and_port(std::string& ip, int& port) const override;
    void get_local_ip_and_port(std::string& ip, int& port) const override;
    socket_t socket() const override { return m_fd; }

private:
    int m_fd;
    const std::string& m_input;
    std::string& m_output;
    std::size_t m_position = 0;
    std::size_t m_end = 0;
};

}  // namespace kavo::diagnostics
