#include "engine/diagnostics/crash_uploader.h"

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>

#include "engine/core/console/console_system.h"
#include "engine/core/log.h"
#include "engine/diagnostics/bounded_http_client.h"
#include "engine/diagnostics/crash_commands.h"
#include "engine/diagnostics/crash_reporter.h"
#include "engine/diagnostics/crash_upload_items.h"
#include "engine/diagnostics/crash_upload_stop.h"
#include "engine/diagnostics/http_url.h"
#include "engine/diagnostics/read_whole_file.h"
#include "engine/diagnostics/url_for_log.h"

namespace kavo::core {
namespace {

namespace fs = std::filesystem;

constexpr int kAttempts = 4;
constexpr std::uint32_t kFirstWaitMs = 1000;
constexpr std::uint32_t kMaxWaitMs = 30000;
constexpr int kMaxWaitExponent = 5;
constexpr time_t kConnectTimeoutSeconds = 5;
constexpr time_t kReadTimeoutSeconds = 15;
constexpr time_t kWriteTimeoutSeconds = 15;
// A collector answers an upload with a status and a few words: a longer
// answer, or one that takes longer than the upload may (the dump included),
// ends the attempt instead of filling memory or holding the drain.
constexpr diagnostics::HttpAnswerLimits kAnswerLimits{
    .maxHeadBytes = 64 * 1024,
    .maxHeaderLines = 100,
    .maxBodyBytes = 64 * 1024,
    .totalMs = 60000,
};

// A regular file that is no link; errors other than "missing" go to `error`.
bool IsPlainFile(const fs::path& path, std::error_code& error) {
    const fs::file_status status = fs::symlink_status(path, error);
    if (error) {
        if (error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory) {
            error.clear();
        }
        return false;
    }
    return fs::is_regular_file(status);
}

std::unique_ptr<diagnostics::BoundedHttpClient> MakeClient(const diagnostics::ParsedHttpUrl& url) {
    // Checked against the system's certificate authorities, host name
    // included, as every other request of the engine is.
    auto bounded = std::make_unique<diagnostics::BoundedHttpClient>(url.scheme == "https", url.host, url.port,
                                                                    kAnswerLimits);
    httplib::ClientImpl& client = bounded->Get();
    client.set_connection_timeout(kConnectTimeoutSeconds, 0);
    client.set_read_timeout(kReadTimeoutSeconds, 0);
    client.set_write_timeout(kWriteTimeoutSeconds, 0);
    client.set_follow_location(false);
    return bounded;
}

// Names the request in flight to the stop for as long as it runs, and no
// longer on any way out, so the cancel never reaches a destroyed client.
class InFlight {
public:
    InFlight(CrashUploadStop* stop, std::function<void()> cancel) : m_stop(stop) {
        if (m_stop != nullptr) {
            m_stop->SetInFlight(std::move(cancel));
        }
    }
    ~InFlight() {
        if (m_stop != nullptr) {
            m_stop->ClearInFlight();
        }
    }
    InFlight(const InFlight&) = delete;
    InFlight& operator=(const InFlight&) = delete;

private:
    CrashUploadStop* m_stop;
};

bool IsCertificateRefusal(httplib::Error error) {
    return error == httplib::Error::SSLServerVerification;
}

}  // namespace

std::vector<PendingCrashReport> CrashUploader::ListPending() {
    const fs::path directory = diagnostics::CrashReporter::GetDumpDirectory();
    std::vector<PendingCrashReport> reports;
    std::error_code error;
    if (!fs::is_directory(directory, error)) {
        return reports;
    }
    fs::directory_iterator it(directory, error);
    if (error) {
        return reports;
    }
    // Any error while walking ends the walk with what was found so far.
    for (; it != fs::directory_iterator(); it.increment(error)) {
        if (error) {
            break;
        }
        const fs::path& path = it->path();
        const fs::file_status status = it->symlink_status(error);
        if (error) {
            break;
        }
        if (!fs::is_regular_file(status) || path.extension().string() != ".dmp") {
            continue;
        }
        PendingCrashReport report;
        report.name = path.stem().string();
        report.dumpPath = path.string();
        const fs::path json = directory / (report.name + ".json");
        const fs::path log = directory / (report.name + ".log");
        if (IsPlainFile(json, error)) {
            report.jsonPath = json.string();
        }
        if (!error && IsPlainFile(log, error)) {
            report.logPath = log.string();
        }
        reports.push_back(std::move(report));
        if (error) {
            break;
        }
    }
    std::sort(reports.begin(), reports.end(),
              [](const PendingCrashReport& a, const PendingCrashReport& b) { return a.name < b.name; });
    return reports;
}

std::uint32_t CrashUploader::Drain(const std::function<bool(const PendingCrashReport&)>& upload) {
    return Drain(ListPending(), upload, nullptr);
}

std::uint32_t CrashUploader::Drain(const std::vector<PendingCrashReport>& reports,
                                   const std::function<bool(const PendingCrashReport&)>& upload,
                                   const std::function<bool()>& stopped) {
    if (!upload) {
        return 0;
    }
    std::uint32_t drained = 0;
    for (const PendingCrashReport& report : reports) {
        if (stopped && stopped()) {
            break;  // the rest stays on disk for the next drain
        }
        bool accepted = false;
        try {
            accepted = upload(report);
        } catch (...) {
            accepted = false;
        }
        if (!accepted) {
            continue;
        }
        std::error_code ignored;
        fs::remove(report.dumpPath, ignored);
        if (!report.jsonPath.empty()) {
            fs::remove(report.jsonPath, ignored);
        }
        if (!report.logPath.empty()) {
            fs::remove(report.logPath, ignored);
        }
        ++drained;
    }
    if (drained > 0) {
        Log(LogLevel::Info, "Core", "Drained {} crash report(s)", drained);
    }
    return drained;
}

bool CrashUploader::UploadReport(const std::string& url, const PendingCrashReport& report) {
    CrashUploadStop never;
    return UploadReport(url, report, never);
}

bool CrashUploader::UploadReport(const std::string& url, const PendingCrashReport& report, const SleepFn& sleep) {
    return Upload(url, report, [&sleep](std::uint32_t ms) {
        if (sleep) {
            sleep(ms);
        }
        return true;
    }, nullptr);
}

bool CrashUploader::UploadReport(const std::string& url, const PendingCrashReport& report, CrashUploadStop& stop) {
    return Upload(url, report, [&stop](std::uint32_t ms) { return stop.Wait(std::chrono::milliseconds(ms)); },
                  &stop);
}

bool CrashUploader::Upload(const std::string& url, const PendingCrashReport& report,
                           const std::function<bool(std::uint32_t)>& wait, CrashUploadStop* stop) {
    // Tokens and passwords in the URL stay out of the log.
    const std::string shown = diagnostics::UrlForLog(url);
    const diagnostics::ParsedHttpUrl parsed = diagnostics::ParseHttpUrl(url);
    // CR, LF or NUL would end the request line or the Host header early.
    if (!parsed.valid || diagnostics::HasLineBreakOrNul(url)) {
        Log(LogLevel::Error, "Core", "CrashUploader: invalid endpoint URL: '{}'", shown);
        return false;
    }
    std::string dump = diagnostics::ReadWholeFile(report.dumpPath);
    if (dump.empty()) {
        Log(LogLevel::Error, "Core", "CrashUploader: dump missing/empty: {}", report.dumpPath);
        return false;
    }
    std::string metadata = diagnostics::ReadWholeFile(report.jsonPath);
    const std::size_t dumpBytes = dump.size();
    const std::size_t metadataBytes = metadata.size();

    const std::unique_ptr<diagnostics::BoundedHttpClient> bounded = MakeClient(parsed);
    httplib::ClientImpl& client = bounded->Get();
    httplib::MultipartFormDataItems items;
    for (diagnostics::MultipartItem& item :
         diagnostics::BuildCrashUploadItems(report.name, std::move(dump), std::move(metadata))) {
        items.push_back({std::move(item.name), std::move(item.content), std::move(item.filename),
                         std::move(item.contentType)});
    }

    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        if (attempt > 0) {
            const int exponent = std::min(attempt - 1, kMaxWaitExponent);
            const std::uint32_t waitMs = std::min(kFirstWaitMs << exponent, kMaxWaitMs);
            Log(LogLevel::Warning, "Core", "CrashUploader: attempt {}/{} failed, retry in {}ms", attempt, kAttempts,
                waitMs);
            if (!wait(waitMs)) {
                return false;
            }
        }
        if (stop != nullptr && stop->ShouldStop()) {
            return false;
        }
        // Another thread may end the request: the client shuts its socket
        // down, and the request fails at once.
        const InFlight inFlight(stop, [&client] { client.stop(); });
        // The library makes a fresh random boundary for every request.
        const httplib::Result result = client.Post(parsed.path, items);
        if (!result) {
            if (stop != nullptr && stop->ShouldStop()) {
                return false;  // ended on purpose, not a failure of the endpoint
            }
            if (const diagnostics::HttpAnswerBreach breach = bounded->GetBreach();
                breach != diagnostics::HttpAnswerBreach::None) {
                // Asking again would only be answered the same way.
                Log(LogLevel::Error, "Core", "CrashUploader: POST to {} failed: {}", shown,
                    diagnostics::DescribeHttpAnswerBreach(breach, kAnswerLimits));
                return false;
            }
            const httplib::Error error = result.error();
            if (IsCertificateRefusal(error)) {
                // Asking again cannot change the certificate.
                Log(LogLevel::Error, "Core", "CrashUploader: POST to {} failed (error {}): server certificate not trusted",
                    shown, static_cast<int>(error));
                return false;
            }
            Log(LogLevel::Warning, "Core", "CrashUploader: POST to {} failed (error {})", shown, static_cast<int>(error));
            continue;
        }
        const int status = result->status;
        if (status >= 200 && status <= 299) {
            Log(LogLevel::Info, "Core", "CrashUploader: posted {} ({} bytes dump + {} bytes metadata) -> {}",
                report.name, dumpBytes, metadataBytes, status);
            return true;
        }
        Log(LogLevel::Warning, "Core", "CrashUploader: POST to {} returned HTTP {}", shown, status);
        if (status >= 400 && status <= 499) {
            return false;
        }
    }
    return false;
}

void CrashUploader::RegisterConsoleCommands() {
    ConsoleSystem& console = ConsoleSystem::Get();
    console.RegisterCommand("crash.list", diagnostics::kCrashListHelp, &diagnostics::RunCrashListCommand);
    console.RegisterCommand("crash.drain", diagnostics::kCrashDrainHelp, &diagnostics::RunCrashDrainCommand);
}

}  // namespace kavo::core
