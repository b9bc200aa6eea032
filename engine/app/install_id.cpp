/*
 * Keeps one random id per saved folder: a non-empty file is returned unchanged, otherwise two
 * 32-bit draws are joined into a 64-bit number and stored as text.
 */
#include "engine/app/install_id.h"

#include <fmt/format.h>

#include <cstdint>
#include <random>

#include "engine/core/platform/platform_file.h"

namespace kavo::app {

std::string LoadOrCreateInstallId(const std::string& savedDir) {
    const std::string path = savedDir + "/install_id.txt";
    if (const auto existing = pal::ReadFile(path); existing && !existing->empty()) {
        return *existing;
    }
    std::random_device device;
    const std::uint64_t high = static_cast<std::uint32_t>(device());
    const std::uint64_t low = static_cast<std::uint32_t>(device());
    // Zero padding fixes the length: high 0 and low 42 give 000000000000002a.
    const std::string id = fmt::format("{:016x}", (high << 32) | low);
    pal::CreateDirectories(savedDir);
    (void)pal::WriteFile(path, id);
    return id;
}

}  // namespace kavo::app
