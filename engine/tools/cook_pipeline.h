#pragma once

#include <cstdint>
#include <string_view>

namespace kavo::tools {

enum class CookTargetPlatform : std::uint8_t { Windows = 0, macOS = 1 };

/// "Windows" or "macOS".
[[nodiscard]] std::string_view CookTargetPlatformName(CookTargetPlatform platform);

struct CookResult {
    std::int32_t cooked = 0;        // files whose import succeeded
    std::int32_t failed = 0;        // files whose import failed
    double seconds = 0.0;           // wall time of the walk
    bool sourceIsDirectory = true;  // false when there was nothing to walk
};

/// Cooks a source tree into a mirrored output tree, one importer per file.
class CookPipeline {
public:
    /// Stores the platform and logs it. It labels the run; importers produce
    /// the same output for every platform.
    void SetTargetPlatform(CookTargetPlatform platform);
    [[nodiscard]] CookTargetPlatform GetTargetPlatform() const { return m_platform; }

    /// Imports every regular file under source into the same relative path
    /// under output. Every file is attempted; failures are counted. An output
    /// folder inside the source is not walked, and links that lead outside the
    /// source tree are not followed.
    [[nodiscard]] CookResult CookDirectory(std::string_view source, std::string_view output) const;

private:
    CookTargetPlatform m_platform = CookTargetPlatform::Windows;
};

}  // namespace kavo::tools
