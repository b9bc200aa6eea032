#include "engine/core/files/pak_signature.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "engine/core/files/pak_header.h"
#include "engine/core/hashing/sha256.h"

namespace kavo::core {
namespace {
using FilePtr = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;
}

PakSignatureStatus VerifyPakSignature(std::string_view path) {
    const std::string pathText(path);
    std::uint8_t headerBytes[kPakHeaderSize];
    {
        FilePtr file(std::fopen(pathText.c_str(), "rb"), &std::fclose);
        if (!file || std::fread(headerBytes, 1, sizeof headerBytes, file.get()) != sizeof headerBytes) {
            return PakSignatureStatus::Unreadable;
        }
    }
    const PakHeader header = DecodePakHeader(headerBytes);
    if (!HasPakMagic(header)) {
        return PakSignatureStatus::Unreadable;
    }
    if ((header.flags & kPakFlagSigned) == 0) {
        return PakSignatureStatus::Unsigned;
    }
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(std::filesystem::path(pathText), ec);
    if (ec || size < kPakTrailerSize) {
        return PakSignatureStatus::Mismatch;
    }
    Sha256Digest digest{};
    if (!Sha256File(pathText, size - kPakTrailerSize, digest)) {
        return PakSignatureStatus::Mismatch;
    }
    FilePtr file(std::fopen(pathText.c_str(), "rb"), &std::fclose);
    std::uint8_t trailer[kPakTrailerSize];
    if (!file || std::fseek(file.get(), static_cast<long>(size - kPakTrailerSize), SEEK_SET) != 0 ||
        std::fread(trailer, 1, sizeof trailer, file.get()) != sizeof trailer) {
        return PakSignatureStatus::Mismatch;
    }
    return std::memcmp(trailer, digest.data(), sizeof trailer) == 0 ? PakSignatureStatus::Valid
                                                                    : PakSignatureStatus::Mismatch;
}

}  // namespace kavo::core
