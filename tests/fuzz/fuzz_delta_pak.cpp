// libFuzzer target: a delta pak from outside is parsed, mounted through the
// DLC mount manager and every entry looked up through the file system.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "engine/core/files/delta_pak.h"
#include "engine/core/files/dlc_mount_manager.h"
#include "engine/core/files/vfs.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kavo::core::DeltaPakParseResult result = kavo::core::ParseDeltaPak(std::span<const std::uint8_t>(data, size));
    if (result.status != kavo::core::DeltaPakStatus::Ok) {
        return 0;
    }
    kavo::core::VFS vfs;
    vfs.SetRootDirectory("/nonexistent-kavo-fuzz-root");
    kavo::core::DlcMountManager dlc(vfs.GetDeltaOverlay());
    std::vector<std::string> names;
    for (const kavo::core::DeltaEntry& entry : result.delta.entries) {
        names.push_back(entry.name);
    }
    if (dlc.Mount("fuzz", std::move(result.delta))) {
        for (const std::string& name : names) {
            (void)vfs.ReadFile(name);
            (void)vfs.Exists(name);
        }
        (void)dlc.Unmount("fuzz");
    }
    return 0;
}
