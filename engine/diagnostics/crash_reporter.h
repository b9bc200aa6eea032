#pragma once

#include <functional>
#include <string>

#include "engine/diagnostics/crash_info.h"

namespace kavo::diagnostics {

/// Turns a fatal signal on any thread (SIGSEGV, SIGBUS, SIGFPE, SIGILL,
/// SIGABRT) into a crash report: "<stem>.log" for people, "<stem>.dmp" (a
/// minidump) for debuggers and "<stem>.json" for machines, in the dump
/// directory; then the signal goes on and ends the process as before.
/// Process-wide state; main thread only, except the handler itself.
class CrashReporter {
public:
    /// Replaces the dump directory ("Saved/Crashes", relative to the working
    /// directory, until set). Set it before `Install`.
    static void SetDumpDirectory(const std::string& dir);
    /// The current dump directory (read by the uploader).
    [[nodiscard]] static std::string GetDumpDirectory();

    /// Installs the handler once: logs "Crash reporter installed (signals)",
    /// warns about reports left by earlier runs and registers the upload
    /// commands. A second call does nothing. Always true.
    static bool Install();

    /// A function the handler calls on the faulting thread after writing the
    /// report (empty: none). It runs inside a crashed process.
    static void SetCrashCallback(std::function<void(const CrashInfo&)> callback);
};

}  // namespace kavo::diagnostics
