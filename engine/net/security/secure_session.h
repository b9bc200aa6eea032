#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/net/security/crypto.h"

namespace kavo::net {

/// Bytes a sealed packet carries on top of the packet: the 36-byte seal
/// header (20-byte nonce prefix and 16-byte tag) and the 8-byte message id.
inline constexpr std::size_t kSealHeaderBytes = 36;
inline constexpr std::size_t kMessageIdBytes = 8;
inline constexpr std::size_t kSealedOverhead = kSealHeaderBytes + kMessageIdBytes;
/// Ids a session remembers behind the highest one it opened.
inline constexpr std::uint64_t kReplayWindow = 64;

/// Chooses, once a sealed body has been authenticated, where the bytes of
/// its packet after the first few go (see SecureSession::OpenSplit).
class OpenedRestPlacer {
public:
    /// `head` holds the packet's first `headSize` bytes, already decrypted;
    /// returns room for the `restSize` bytes that follow them.
    virtual std::uint8_t* PlaceRest(const std::uint8_t* head, std::size_t headSize, std::size_t restSize) = 0;

protected:
    ~OpenedRestPlacer() = default;
};

/// One peer's encrypted session: the two session keys (the peer holds them
/// mirrored), the id of the next sealed datagram, and the replay window of
/// the ids opened so far.
struct SecureSession {
    std::array<std::uint8_t, kKeyBytes> receiveKey{};
    std::array<std::uint8_t, kKeyBytes> sendKey{};
    bool established = false;
    std::uint64_t sendCounter = 0;      // id of the next sealed datagram
    std::uint64_t highestReceived = 0;  // highest id opened
    std::uint64_t receivedMask = 0;     // bit k: id (highest - k) opened
    bool receivedAny = false;
    /// Random bytes drawn per session; with the message id they make each
    /// datagram's nonce prefix, unique for as long as the keys live.
    std::array<std::uint8_t, 12> nonceSalt{};

    /// Takes fresh session keys: established, counters and window cleared.
    void Establish(const std::uint8_t* receive, const std::uint8_t* send);

    /// The message id (8 bytes, little-endian) followed by the packet
    /// encrypted and authenticated under the send key: 44 + n bytes. Each id
    /// is used once.
    [[nodiscard]] std::vector<std::uint8_t> Seal(const std::uint8_t* packet, std::size_t size);
    [[nodiscard]] std::vector<std::uint8_t> Seal(const std::vector<std::uint8_t>& packet) {
        return Seal(packet.data(), packet.size());
    }
    /// Seal into `out`, which holds kSealedOverhead + size bytes. The packet
    /// may already sit at out + kSealedOverhead: it is then sealed in place.
    void SealInto(const std::uint8_t* packet, std::size_t size, std::uint8_t* out);

    /// Authenticates and decrypts a sealed body into `packet`. Refuses a body
    /// shorter than 44 bytes, an id already opened or more than 63 behind the
    /// highest (both before any decryption), and any forgery; the window moves
    /// only after a successful decryption.
    [[nodiscard]] bool Open(const std::uint8_t* body, std::size_t length, std::vector<std::uint8_t>& packet);
    /// Open with the packet in two places: its first `headSize` bytes (at
    /// most kMaxOpenHeadBytes) into `head`, then the rest where `placer`
    /// says once it has seen them, so a receiver can decrypt a message
    /// straight into the buffer it hands on. Refuses exactly what Open
    /// refuses, and the placer is asked only after the body has been
    /// authenticated. The same construction as Open, byte for byte. A body
    /// whose packet is shorter than `headSize` is refused.
    [[nodiscard]] bool OpenSplit(const std::uint8_t* body, std::size_t length, std::uint8_t* head,
                                 std::size_t headSize, OpenedRestPlacer& placer);
    static constexpr std::size_t kMaxOpenHeadBytes = 64;
};

}  // namespace kavo::net
