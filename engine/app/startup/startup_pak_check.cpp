/*
 * Maps the result of the pak signature check to one log line and a yes or no for start-up. Only a
 * valid signature gives true.
 */
#include "engine/app/startup/startup_pak_check.h"

#include "engine/core/files/pak_signature.h"
#include "engine/core/log.h"
#include "engine/core/platform/platform_time.h"

namespace kavo::app {

using core::Log;
using core::LogLevel;

bool VerifyStartupPak(const std::string& path) {
    // Taken before the switch evaluates its condition, so the logged time covers the whole
    // verification.
    const double start = pal::GetTimeSeconds();
    switch (core::VerifyPakSignature(path)) {
        case core::PakSignatureStatus::Valid:
            Log(LogLevel::Info, "App", "Pak '{}' verified (SHA-256, {:.1f} ms)", path,
                (pal::GetTimeSeconds() - start) * 1000.0);
            return true;
        case core::PakSignatureStatus::Mismatch:
            Log(LogLevel::Error, "App", "Pak '{}' fails its SHA-256 check: the file is damaged or was altered", path);
            return false;
        case core::PakSignatureStatus::Unsigned:
            // The packager always adds the checksum; a pak without one (or
            // whose flag was cleared) cannot be told from a damaged one.
            Log(LogLevel::Error, "App", "Pak '{}' has no checksum: it has no SHA-256 trailer to check", path);
            return false;
        // Leaves the switch for the shared error below. A status with no case of its own would end
        // there too, so an unexpected result refuses the pak.
        case core::PakSignatureStatus::Unreadable:
            break;
    }
    Log(LogLevel::Error, "App", "Pak '{}' cannot be read as a pak (missing, not a regular file, or not KPAK)", path);
    return false;
}

}  // namespace kavo::app
