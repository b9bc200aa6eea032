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

    /// Installs the handler once: makes the dump directory (one level),
    /// logs "Crash reporter installed (signals)", warns about reports left by
    /// earlier runs and registers the upload commands. A second call does
    /// nothing. When no report could be written there (the path is a file,
    /// the folder is read-only or its parent missing, the path is too long)
    /// the handler is not installed: an error line says why, the commands
    /// are still registered, and the result is false; a later call tries
    /// again.
    static bool Install();

    /// A function the handler calls on the faulting thread after writing the
    /// report (empty: none). It runs inside a crashed process.
    static void SetCrashCallback(std::function<void(const CrashInfo&)> callback);
};

}  // namespace kavo::diagnostics
