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
    std::int32_t walkErrors = 0;    // folders that could not be listed
    std::int32_t skipped = 0;       // entries not cooked by rule: links leading out or nowhere, folder links, pipes
    std::int32_t refused = 0;       // files an importer refused (an image over the pixel budget)
    bool outputUnusable = false;    // the output folder could not be made or opened
    bool stopped = false;           // a stop request ended the walk early
    double seconds = 0.0;           // wall time of the walk
    bool sourceIsDirectory = true;  // false when there was nothing to walk
    bool outputRefused = false;     // the output is the source or holds it

    /// True when every file was found and cooked.
    [[nodiscard]] bool Succeeded() const {
        return failed == 0 && refused == 0 && walkErrors == 0 && sourceIsDirectory && !outputRefused &&
               !outputUnusable && !stopped;
    }
};

/// Cooks a source tree into a mirrored output tree, one importer per file.
class CookPipeline {
public:
    /// Stores the platform and logs it. It labels the run; importers produce
    /// the same output for every platform.
    void SetTargetPlatform(CookTargetPlatform platform);
    [[nodiscard]] CookTargetPlatform GetTargetPlatform() const { return m_platform; }

    /// Imports every regular file under source into the same relative path
    /// under output. Every file is attempted; failures are counted, and a
    /// folder that cannot be listed is reported and counted while the walk
    /// goes on with the rest. An output folder inside the source is not
    /// walked; an output that is the source itself or holds it is refused
    /// before anything is written. A file link is cooked under its own name;
    /// links that lead outside the source tree or nowhere, folder links and
    /// anything but regular files are skipped, one line each. Every write
    /// stays inside the output folder: a link planted there (in the place of
    /// a file or of a folder on its way) is refused with a line naming it and
    /// the file counts as failed; its target is never written.
    [[nodiscard]] CookResult CookDirectory(std::string_view source, std::string_view output) const;

private:
    CookTargetPlatform m_platform = CookTargetPlatform::Windows;
};

}  // namespace kavo::tools
