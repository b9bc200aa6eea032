#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kavo::core {

class CrashUploadStop;

/// A crash report waiting in the dump directory, known by its ".dmp".
struct PendingCrashReport {
    std::string name;      // the common stem, e.g. crash_20250314_093005
    std::string dumpPath;  // the ".dmp"
    std::string jsonPath;  // the ".json" sibling, empty when there is none
    std::string logPath;   // the ".log" sibling, empty when there is none
};

/// Posts the crash reports left in the dump directory to an HTTP(S)
/// endpoint and deletes the ones it accepted. No state of its own; runs on
/// the calling thread and blocks it for its requests and waits (the console
/// command runs it on a thread of its own: `CrashDrain`).
class CrashUploader {
public:
    /// How long to wait between attempts (replaceable in tests).
    using SleepFn = std::function<void(std::uint32_t milliseconds)>;

    /// The reports in the dump directory, sorted by name (oldest first).
    /// Only regular files count: links are neither listed nor followed.
    [[nodiscard]] static std::vector<PendingCrashReport> ListPending();

    /// Offers every pending report to `upload` and deletes the files of each
    /// one it accepted (an exception counts as a refusal). Returns how many.
    static std::uint32_t Drain(const std::function<bool(const PendingCrashReport&)>& upload);
    /// The same over the given reports, asking `stopped` (when set) before
    /// each one: once it says true the rest are left on disk.
    static std::uint32_t Drain(const std::vector<PendingCrashReport>& reports,
                               const std::function<bool(const PendingCrashReport&)>& upload,
                               const std::function<bool()>& stopped);

    /// Posts one report (up to four attempts); true on a 2xx answer. URLs
    /// appear in the log without user information and query.
    [[nodiscard]] static bool UploadReport(const std::string& url, const PendingCrashReport& report);
    [[nodiscard]] static bool UploadReport(const std::string& url, const PendingCrashReport& report,
                                           const SleepFn& sleep);
    /// The same, ended early by `stop`: no attempt starts once it is
    /// requested, the waits between attempts end, and the request in flight
    /// fails when the stop's owner cancels it. False when stopped.
    [[nodiscard]] static bool UploadReport(const std::string& url, const PendingCrashReport& report,
                                           CrashUploadStop& stop);

    /// Registers "crash.list", then "crash.drain" with the console.
    static void RegisterConsoleCommands();

private:
    // `wait` returns false when the upload is to stop instead.
    [[nodiscard]] static bool Upload(const std::string& url, const PendingCrashReport& report,
                                     const std::function<bool(std::uint32_t milliseconds)>& wait,
                                     CrashUploadStop* stop);
};

}  // namespace kavo::core
