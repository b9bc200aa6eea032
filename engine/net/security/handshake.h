#pragma once

#include <cstddef>
#include <cstdint>

namespace kavo::net {

struct SecureSession;
struct ServerIdentity;

/// Bytes of the client's one handshake message: its ephemeral public key and
/// a 16-byte tag over an empty payload that proves it holds the keys.
inline constexpr std::size_t kHandshakeMessageBytes = 48;

/// Client half of the key exchange against the server's static public key:
/// fills the 48-byte message and establishes `session` with the session keys
/// (the server derives the same keys, mirrored). False for an unusable key.
[[nodiscard]] bool BeginHandshake(const std::uint8_t* serverPublicKey, std::uint8_t* message,
                                  SecureSession& session);

/// Server half: checks the client's 48-byte message against the identity
/// and establishes `session`. False for an invalid identity or a message that
/// does not verify.
[[nodiscard]] bool AcceptHandshake(SecureSession& session, const ServerIdentity& identity,
                                   const std::uint8_t* message);

}  // namespace kavo::net
