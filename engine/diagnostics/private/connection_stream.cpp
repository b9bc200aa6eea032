/*
 * Lets the HTTP library read a request from memory and write its answer to memory. BeginRequest
 * sets the window that read then walks through, while write appends to the shared output, so
 * answers to successive requests line up in order.
 */
#include "engine/diagnostics/private/connection_stream.h"

#include <algorithm>
#include <cstring>

#include "engine/diagnostics/private/socket_address.h"

namespace kavo::diagnostics {

ConnectionStream::ConnectionStream(int fd, const std::string& input, std::string& output)
    : m_fd(fd), m_input(input), m_output(output) {}

// Must precede the reads of each request, with `begin` not past the end: read subtracts the two
// unsigned positions.
void ConnectionStream::BeginRequest(std::size_t begin, std::size_t end) {
    m_position = begin;
    m_end = std::min(end, m_input.size());
}

ssize_t ConnectionStream::read(char* ptr, size_t size) {
    // With 10 bytes left, a read of 4096 returns 10 and the next returns 0.
    const std::size_t count = std::min(size, m_end - m_position);
    std::memcpy(ptr, m_input.data() + m_position, count);
    m_position += count;
    return static_cast<ssize_t>(count);  // 0 at the request's end reads as the client's close
}

ssize_t ConnectionStream::write(const char* ptr, size_t size) {
    m_output.append(ptr, size);
    return static_cast<ssize_t>(size);
}

void ConnectionStream::get_remote_ip_and_port(std::string& ip, int& port) const {
    DescribePeerAddress(m_fd, ip, port);
}

void ConnectionStream::get_local_ip_and_port(std::string& ip, int& port) const {
    DescribeLocalAddress(m_fd, ip, port);
}

}  // namespace kavo::diagnostics
