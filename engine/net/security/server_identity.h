#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "engine/net/security/crypto.h"

namespace kavo::net {

/// What reading an identity file found.
enum class IdentityFileStatus : std::uint8_t {
    Loaded,      // a valid seed; the identity was set from it
    Missing,     // no file at the path
    Unreadable,  // the file exists but could not be read
    NotRegular,  // a link, pipe, device or socket: refused, never opened for reading
    Invalid,     // the first line is not 64 hexadecimal digits, or the file is far too large
};

/// The server's long-term key pair and the 32-byte seed both keys derive
/// from. Only the seed is stored on disk, as 64 hexadecimal digits on the
/// first line of the identity file.
struct ServerIdentity {
    std::array<std::uint8_t, kKeyBytes> publicKey{};
    std::array<std::uint8_t, kKeyBytes> secretKey{};
    std::array<std::uint8_t, kKeyBytes> seed{};
    bool valid = false;  // false until loaded, generated or derived

    /// The key pair derived from a seed.
    [[nodiscard]] static ServerIdentity FromSeed(const std::uint8_t* seed);
    /// A new identity from 32 random bytes.
    [[nodiscard]] static ServerIdentity Generate();
    /// Reads the seed from the first line of a file (either case; trailing
    /// carriage returns, line feeds and spaces ignored) and derives the keys.
    /// The identity is left unchanged unless the result is Loaded. The file
    /// is read without blocking or following a final link; a loaded file
    /// that other users may access is made owner-only, with a warning.
    [[nodiscard]] static IdentityFileStatus ReadFile(ServerIdentity& identity, const std::string& path);
    /// ReadFile reduced to "loaded or not".
    [[nodiscard]] static bool LoadFromFile(ServerIdentity& identity, const std::string& path);
    /// Writes the seed as 64 lowercase digits and a line end, creating the
    /// parent directories. The file holds a secret: it is written readable
    /// by its owner only, to a temporary file renamed into place. False for
    /// an invalid identity or when the file cannot be written.
    [[nodiscard]] bool SaveToFile(const std::string& path) const;
    /// The public key as 64 lowercase hexadecimal digits.
    [[nodiscard]] std::string PublicKeyHex() const;
};

}  // namespace kavo::net
