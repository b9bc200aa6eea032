/*
 * Decodes image files to RGBA texels with stb_image, from the bytes the VFS returns or else from
 * the path on disk. DecodeImageRGBA chooses the route, and both helpers take the same steps: read
 * the header, check the sides with SizeAcceptable, then decode. The step that fails writes the log
 * line, so DecodeImageRGBA just passes the null on.
 */
#include "engine/rhi/formats/image_decoder.h"

#include <climits>
#include <optional>
#include <vector>

#include <stb/stb_image.h>

#include "engine/core/log.h"
#include "engine/core/files/vfs.h"

namespace kavo::rhi {

namespace {

constexpr int kRgbaChannels = 4;

void LogFailure(const std::string& path, const char* reason) {
    core::Log(core::LogLevel::Error, "Rendering", "Failed to load image: {} ({})", path,
              reason != nullptr ? reason : "unknown error");
}

// Refuses images whose texels would take more memory than any texture may:
// the header is read first, so a forged size allocates nothing.
[[nodiscard]] bool SizeAcceptable(const std::string& path, int width, int height) {
    // At the limit the RGBA texels take 16384 x 16384 x 4 bytes, which is 1 GiB.
    if (width > 0 && height > 0 && width <= kMaxImageDimension && height <= kMaxImageDimension) {
        return true;
    }
    core::Log(core::LogLevel::Error, "Rendering", "Failed to load image: {} (image too large: {}x{})", path, width,
              height);
    return false;
}

std::uint8_t* DecodeFromMemory(const std::string& path, const std::vector<std::uint8_t>& bytes, int* width,
                               int* height) {
    // stb_image takes the length as an int, so a larger buffer must be refused before the cast
    // below changes its value.
    if (bytes.size() > static_cast<std::size_t>(INT_MAX)) {
        LogFailure(path, "file too large");
        return nullptr;
    }
    const int length = static_cast<int>(bytes.size());
    int w = 0;
    int h = 0;
    int sourceChannels = 0;
    if (stbi_info_from_memory(bytes.data(), length, &w, &h, &sourceChannels) == 0) {
        LogFailure(path, stbi_failure_reason());
        return nullptr;
    }
    if (!SizeAcceptable(path, w, h)) {
        return nullptr;
    }
    // Asking for four channels makes stb_image convert grey, RGB and other layouts to RGBA.
    // sourceChannels receives the file's own count, which is not used.
    std::uint8_t* pixels = stbi_load_from_memory(bytes.data(), length, width, height, &sourceChannels, kRgbaChannels);
    if (pixels == nullptr) {
        LogFailure(path, stbi_failure_reason());
    }
    return pixels;
}

std::uint8_t* DecodeFromDisk(const std::string& path, int* width, int* height) {
    int w = 0;
    int h = 0;
    int sourceChannels = 0;
    // stb_image opens the path itself here and again for the decode, so this route needs no length
    // check.
    if (stbi_info(path.c_str(), &w, &h, &sourceChannels) == 0) {
        LogFailure(path, stbi_failure_reason());
        return nullptr;
    }
    if (!SizeAcceptable(path, w, h)) {
        return nullptr;
    }
    std::uint8_t* pixels = stbi_load(path.c_str(), width, height, &sourceChannels, kRgbaChannels);
    if (pixels == nullptr) {
        LogFailure(path, stbi_failure_reason());
    }
    return pixels;
}

}  // namespace

std::uint8_t* DecodeImageRGBA(const std::string& path, int* width, int* height, int* channels,
                              core::VfsPathSource source) {
    // The size goes into locals first, so the caller's outputs stay untouched when decoding fails.
    int w = 0;
    int h = 0;
    std::uint8_t* pixels = nullptr;
    const std::optional<std::vector<std::uint8_t>> bytes = core::VFS::Get().ReadFile(path, source);
    // The disk is tried only when the VFS gives no bytes. Bytes that are found but fail to decode
    // end in null, with no second attempt from disk.
    if (bytes.has_value() && !bytes->empty()) {
        pixels = DecodeFromMemory(path, *bytes, &w, &h);
    } else {
        // Not in the VFS (or empty there): the path may still name a file
        // outside every pak and outside the VFS root.
        pixels = DecodeFromDisk(path, &w, &h);
    }
    if (pixels == nullptr) {
        return nullptr;
    }
    if (width != nullptr) {
        *width = w;
    }
    if (height != nullptr) {
        *height = h;
    }
    // Reports the channels of the returned texels, so a grey or RGB file also gives 4.
    if (channels != nullptr) {
        *channels = kRgbaChannels;
    }
    return pixels;
}

}  // namespace kavo::rhi
