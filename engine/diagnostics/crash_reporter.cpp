#include "engine/diagnostics/crash_reporter.h"

#include "engine/core/log.h"
#include "engine/diagnostics/crash_uploader.h"
#include "engine/diagnostics/private/crash_handler.h"

namespace kavo::diagnostics {
namespace {

// Main thread only (the handler keeps its own fixed copy).
std::string g_dumpDirectory = "Saved/Crashes";
bool g_installed = false;

}  // namespace

void CrashReporter::SetDumpDirectory(const std::string& dir) {
    g_dumpDirectory = dir;
    SetCrashHandlerDirectory(dir);
}

std::string CrashReporter::GetDumpDirectory() {
    return g_dumpDirectory;
}

bool CrashReporter::Install() {
    if (g_installed) {
        return true;
    }
    SetCrashHandlerDirectory(g_dumpDirectory);
    PrepareCrashHandler();
    InstallCrashSignalHandlers();
    g_installed = true;
    core::Log(core::LogLevel::Info, "Core", "Crash reporter installed (signals)");
    const std::size_t pending = core::CrashUploader::ListPending().size();
    if (pending > 0) {
        core::Log(core::LogLevel::Warning, "Core", "{} pending crash report(s) in {} \xE2\x80\x94 run crash.drain to upload",
                  pending, g_dumpDirectory);
    }
    core::CrashUploader::RegisterConsoleCommands();
    return true;
}

void CrashReporter::SetCrashCallback(std::function<void(const CrashInfo&)> callback) {
    SetCrashHandlerCallback(std::move(callback));
}

}  // namespace kavo::diagnostics
