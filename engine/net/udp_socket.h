#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace kavo::net {

/// One received datagram's sender and real length (which may exceed the
/// buffer it was read into).
struct DatagramInfo {
    std::size_t size = 0;
    std::uint32_t address = 0;  // IPv4, network byte order
    std::uint16_t port = 0;     // host byte order
};

/// One datagram to send: destination and bytes (not owned).
struct OutgoingDatagram {
    std::uint32_t address = 0;  // IPv4, network byte order
    std::uint16_t port = 0;     // host byte order
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
};

/// A non-blocking IPv4 UDP socket. Addresses are 32-bit values in network
/// byte order; ports are in host byte order.
class UdpSocket {
public:
    UdpSocket() = default;
    ~UdpSocket();
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;

    /// Creates the socket (closing one already open). False when the system refuses.
    [[nodiscard]] bool Open();
    /// Binds to every local address at `port` (0: any free port).
    [[nodiscard]] bool Bind(std::uint16_t port);
    void Close();
    [[nodiscard]] bool IsOpen() const { return m_fd >= 0; }
    /// The bound local port, or none when it cannot be read.
    [[nodiscard]] std::optional<std::uint16_t> LocalPort() const;

    /// Sends one datagram; false on failure, with the error in `error`.
    [[nodiscard]] bool SendTo(std::uint32_t address, std::uint16_t port, const std::uint8_t* data, std::size_t size,
                              int& error);
    /// Sends datagrams with as few system calls as the system allows. Calls
    /// result(index, error) for each datagram, error 0 when it was sent.
    template <typename ResultFn>
    void SendBatch(const OutgoingDatagram* datagrams, std::size_t count, ResultFn&& result) {
        std::size_t done = 0;
        while (done < count) {
            int error = 0;
            const std::size_t sent = SendSome(datagrams + done, count - done, error);
            for (std::size_t i = 0; i < sent; ++i) {
                result(done + i, 0);
            }
            done += sent;
            if (done < count && sent == 0) {
                result(done, error);  // this one failed; go on with the next
                ++done;
            }
        }
    }
    /// Reads up to `count` waiting datagrams, each into its own buffer of
    /// `capacity` bytes, with one system call; how many were read (0 when
    /// nothing waits or on an error). A datagram longer than its buffer
    /// reports a size above `capacity` (the excess is lost).
    [[nodiscard]] std::size_t ReceiveBatch(std::uint8_t* const* buffers, std::size_t capacity, DatagramInfo* infos,
                                           std::size_t count);
    /// Reads one waiting datagram into the buffer; none when nothing waits or
    /// on an error. A datagram longer than the buffer reports its real size
    /// (the excess is lost).
    [[nodiscard]] std::optional<DatagramInfo> Receive(std::uint8_t* buffer, std::size_t capacity);

    /// The IPv4 address of a dotted quad or a host name; none when neither resolves.
    [[nodiscard]] static std::optional<std::uint32_t> ResolveIPv4(const std::string& host);

private:
    // Sends from the front of the list; how many went (0 with `error` set).
    std::size_t SendSome(const OutgoingDatagram* datagrams, std::size_t count, int& error);

    int m_fd = -1;
};

}  // namespace kavo::net
