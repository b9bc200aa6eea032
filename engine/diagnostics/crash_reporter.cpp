#include "engine/diagnostics/crash_reporter.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "engine/core/log.h"
#include "engine/diagnostics/crash_folder.h"
#include "engine/diagnostics/crash_uploader.h"
#include "engine/diagnostics/private/crash_handler.h"

namespace kavo::diagnostics {
namespace {

// Main thread only (the handler keeps its own fixed copy).
std::string g_dumpDirectory = "Saved/Crashes";
bool g_installed = false;

// Whether a crash could leave its report: the directory exists (made here,
// one level as the handler makes it, so a missing parent counts as a
// failure) and a file can be created in it. `why` says what stands in the way.
bool CanWriteReports(const std::string& directory, std::string& why) {
    if (!CrashHandlerDirectoryFits(directory)) {
        why = "the path is too long";
        return false;
    }
    struct stat info {};
    if (::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) {
        why = std::strerror(errno);
        return false;
    }
    if (::stat(directory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        why = "not a directory";
        return false;
    }
    std::string probe = directory + "/.write_probe_XXXXXX";
    const int fd = ::mkstemp(probe.data());
    if (fd < 0) {
        why = std::strerror(errno);
        return false;
    }
    ::close(fd);
    ::unlink(probe.c_str());
    return true;
}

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
    // A reporter that could write nothing says so instead of claiming to
    // be installed; the commands still serve reports already there.
    std::string why;
    const bool writable = CanWriteReports(g_dumpDirectory, why);
    if (writable) {
        SetCrashHandlerDirectory(g_dumpDirectory);
        PrepareCrashHandler();
        InstallCrashSignalHandlers();
        g_installed = true;
        core::Log(core::LogLevel::Info, "Core", "Crash reporter installed (signals)");
    } else {
        core::Log(core::LogLevel::Error, "Core", "Crash reporter not installed: cannot write crash reports to '{}': {}",
                  g_dumpDirectory, why);
    }
    // Reports of earlier runs: lost ones said and removed, the oldest past
    // the limit pruned, before they are counted.
    (void)TidyCrashFolder(g_dumpDirectory);
    const std::size_t pending = core::CrashUploader::ListPending().size();
    if (pending > 0) {
        core::Log(core::LogLevel::Warning, "Core", "{} pending crash report(s) in {} \xE2\x80\x94 run crash.drain to upload",
                  pending, g_dumpDirectory);
    }
    core::CrashUploader::RegisterConsoleCommands();
    return writable;
}

void CrashReporter::SetCrashCallback(std::function<void(const CrashInfo&)> callback) {
    SetCrashHandlerCallback(std::move(callback));
}

}  // namespace kavo::diagnostics
