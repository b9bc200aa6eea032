#pragma once

#include <cstdint>
#include <string_view>

namespace kavo::core {

/// Outcome of checking a pak's SHA-256 trailer.
enum class PakSignatureStatus : std::uint8_t {
    Valid = 0,       // trailer equals the digest of everything before it
    Mismatch = 1,    // signed, but the trailer is missing, short or different
    Unsigned = 2,    // flag bit 2 clear
    Unreadable = 3,  // cannot open, shorter than a header, or not "KPAK"
};

/// Checks the trailer of the pak at the path. Reads the file in 8192-byte
/// chunks; never holds it whole. Anything but a regular file (a pipe, a
/// device, a folder) is Unreadable without a read.
[[nodiscard]] PakSignatureStatus VerifyPakSignature(std::string_view path);

}  // namespace kavo::core
