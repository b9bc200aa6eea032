#include "engine/diagnostics/crash_commands.h"

#include <fmt/format.h>

#include "engine/diagnostics/crash_uploader.h"

namespace kavo::diagnostics {
namespace {

constexpr std::size_t kMaxDrainReply = 159;

}  // namespace

std::string RunCrashListCommand(const core::ConsoleArgs&) {
    const std::vector<core::PendingCrashReport> reports = core::CrashUploader::ListPending();
    if (reports.empty()) {
        return "crash.list: no pending reports";
    }
    std::string reply;
    for (const core::PendingCrashReport& report : reports) {
        reply += report.name;
        if (!report.jsonPath.empty()) {
            reply += " [+json]";
        }
        if (!report.logPath.empty()) {
            reply += " [+log]";
        }
        reply += '\n';
    }
    reply += fmt::format("({} total)", reports.size());
    return reply;
}

std::string RunCrashDrainCommand(const core::ConsoleArgs& args) {
    if (args.empty()) {
        return "usage: crash.drain <http-url>";
    }
    const std::string& url = args[0];
    const std::uint32_t posted = core::CrashUploader::Drain(
        [&url](const core::PendingCrashReport& report) { return core::CrashUploader::UploadReport(url, report); });
    std::string reply = fmt::format("crash.drain: posted {} report(s) to {}", posted, url);
    if (reply.size() > kMaxDrainReply) {
        reply.resize(kMaxDrainReply);
    }
    return reply;
}

}  // namespace kavo::diagnostics
