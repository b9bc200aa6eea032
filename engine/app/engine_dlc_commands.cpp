// DLC and patch delta paks mounted and unmounted from the console, over the
// engine's DLC mount manager, which keeps the file system's overlay in step.
#include <cstdint>
#include <string>

#include "engine/app/engine.h"
#include "engine/core/console/console_system.h"
#include "engine/core/files/delta_pak.h"
#include "engine/core/files/dlc_mount_manager.h"
#include "engine/core/platform/platform_file.h"

namespace kavo::app {
namespace {

// A delta pak is read whole into memory; a larger file is refused before
// any of it is read.
constexpr std::uint64_t kDeltaPakMaxFileBytes = std::uint64_t{1} << 30;

}  // namespace

void Engine::RegisterDlcCommands() {
    core::ConsoleSystem& console = core::ConsoleSystem::Get();
    console.RegisterCommand("dlc.mount", "Mount a DLC/patch delta pak. Usage: dlc.mount <label> <file>",
                            [this](const core::ConsoleArgs& args) -> std::string {
                                if (!m_dlc) {
                                    return "no DLC mount manager";
                                }
                                if (args.size() < 2) {
                                    return "usage: dlc.mount <label> <file>";
                                }
                                const std::string& label = args[0];
                                const std::string& path = args[1];
                                // A path of the operating system, from outside: only a regular
                                // file of bounded size, opened without blocking on a pipe.
                                const pal::BoundedRead read = pal::ReadFileBounded(path, kDeltaPakMaxFileBytes);
                                if (!read.Ok()) {
                                    return "cannot read delta pak: " + path;
                                }
                                core::DeltaPakParseResult parsed = core::ParseDeltaPak(std::string_view(read.bytes));
                                if (parsed.status != core::DeltaPakStatus::Ok) {
                                    return std::string("bad delta pak (") + core::DeltaPakStatusName(parsed.status) +
                                           "): " + path;
                                }
                                const std::size_t entries = parsed.delta.entries.size();
                                if (!m_dlc->Mount(label, std::move(parsed.delta))) {
                                    return "mount failed (label already mounted?): " + label;
                                }
                                return "mounted '" + label + "' (" + std::to_string(entries) + " entries)";
                            });
    console.RegisterCommand("dlc.unmount", "Unmount a DLC delta. Usage: dlc.unmount <label>",
                            [this](const core::ConsoleArgs& args) -> std::string {
                                if (!m_dlc) {
                                    return "no DLC mount manager";
                                }
                                if (args.empty()) {
                                    return "usage: dlc.unmount <label>";
                                }
                                // Refused for an unknown label and for a manager without overlay.
                                if (!m_dlc->Unmount(args[0])) {
                                    return "not mounted: " + args[0];
                                }
                                return "unmounted '" + args[0] + "'";
                            });
    console.RegisterCommand("dlc.list", "List mounted DLC deltas.", [this](const core::ConsoleArgs&) -> std::string {
        if (!m_dlc) {
            return "no DLC mount manager";
        }
        const std::vector<std::string>& labels = m_dlc->MountedLabels();
        if (labels.empty()) {
            return "no DLC mounted";
        }
        std::string reply = "mounted DLC (" + std::to_string(labels.size()) + "):";
        for (const std::string& label : labels) {
            reply += " " + label;
        }
        return reply;
    });
}

}  // namespace kavo::app
