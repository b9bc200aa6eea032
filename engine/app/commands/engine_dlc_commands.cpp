// DLC and patch delta paks mounted and unmounted from the console, over the
// engine's DLC mount manager, which keeps the file system's overlay in step.
#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "engine/app/engine.h"
#include "engine/core/console/console_system.h"
#include "engine/core/files/delta_pak.h"
#include "engine/core/files/dlc_mount_manager.h"
#include "engine/core/platform/platform_stream.h"

namespace kavo::app {
namespace {

// How reading a delta pak for mounting ended.
struct PakFile {
    enum class Status : std::uint8_t { Ok, Unreadable, TooLarge };
    Status status = Status::Unreadable;
    std::uint64_t size = 0;  // measured before anything was read
    std::vector<std::uint8_t> bytes;
};

// A path of the operating system, from outside: only a regular file, opened
// without blocking on a pipe, and refused from its size before any of it is
// read when it cannot fit in what the mounted deltas leave free. The bytes
// land in one buffer that the parser then turns into the payload.
PakFile ReadPakFile(const std::string& path, std::uint64_t freeBytes) {
    PakFile file;
    std::ifstream stream;
    if (pal::OpenInputStream(path, stream) != pal::ReadStatus::Ok) {
        return file;
    }
    stream.seekg(0, std::ios::end);
    const std::streamoff end = stream.tellg();
    if (end < 0) {
        return file;
    }
    file.size = static_cast<std::uint64_t>(end);
    if (file.size > freeBytes) {
        file.status = PakFile::Status::TooLarge;
        return file;
    }
    stream.seekg(0, std::ios::beg);
    file.bytes.resize(static_cast<std::size_t>(file.size));
    if (!stream.read(reinterpret_cast<char*>(file.bytes.data()), static_cast<std::streamsize>(file.size))) {
        file.bytes = {};
        return file;
    }
    file.status = PakFile::Status::Ok;
    return file;
}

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
                                // A label already mounted is refused before its file is read.
                                if (m_dlc->FindLabel(label) >= 0) {
                                    return "mount failed (label already mounted?): " + label;
                                }
                                PakFile file = ReadPakFile(path, m_dlc->FreeBytes());
                                if (file.status == PakFile::Status::TooLarge) {
                                    return "delta pak too large: " + path + " (" + std::to_string(file.size) +
                                           " bytes; " + std::to_string(m_dlc->FreeBytes()) + " of " +
                                           std::to_string(m_dlc->MaxHeldBytes()) + " DLC bytes free)";
                                }
                                if (file.status != PakFile::Status::Ok) {
                                    return "cannot read delta pak: " + path;
                                }
                                core::DeltaPakParseResult parsed = core::ParseDeltaPak(std::move(file.bytes));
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
