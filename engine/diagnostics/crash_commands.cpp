/*
 * Runs the console commands that list pending crash reports and upload them in the background. One
 * static slot holds the current drain: the drain command fills it, and the wait and stop functions
 * empty it after joining its threads. A drain that ended by itself stays in the slot until one of
 * these calls clears it.
 */
#include "engine/diagnostics/crash_commands.h"

#include <memory>

#include <fmt/format.h>

#include "engine/diagnostics/crash_uploader.h"
#include "engine/diagnostics/http_url.h"
#include "engine/diagnostics/url_for_log.h"

namespace kavo::diagnostics {
namespace {

constexpr std::size_t kMaxDrainReply = 159;

// The console's drain: at most one at a time, main thread only.
std::unique_ptr<CrashDrain>& ConsoleDrain() {
    // Starts null; a drain still held at process exit is stopped and joined by its destructor.
    static std::unique_ptr<CrashDrain> drain;
    return drain;
}

std::string Cut(std::string reply) {
    if (reply.size() > kMaxDrainReply) {
        reply.resize(kMaxDrainReply);
    }
    return reply;
}

}  // namespace

std::string RunCrashListCommand(const core::ConsoleArgs&) {
    const std::vector<core::PendingCrashReport> reports = core::CrashUploader::ListPending();
    if (reports.empty()) {
        return "crash.list: no pending reports";
    }
    // Two reports, the first with a json file, give "a [+json]", "b" and "(2 total)" on separate
    // lines.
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
    const std::string shown = UrlForLog(url);
    if (!ParseHttpUrl(url).valid) {
        return Cut(fmt::format("crash.drain: not a usable endpoint URL '{}'; usage: crash.drain http://host[:port]/path",
                               shown));
    }
    std::unique_ptr<CrashDrain>& drain = ConsoleDrain();
    // Replacing a running drain would stop it and block the console until its threads end.
    if (drain && !drain->IsDone()) {
        return "crash.drain: a drain is already running";
    }
    drain.reset();  // a finished one: its threads are joined here
    std::vector<core::PendingCrashReport> reports = core::CrashUploader::ListPending();
    if (reports.empty()) {
        return Cut(fmt::format("crash.drain: posted 0 report(s) to {}", shown));
    }
    // Taken before the move below, which leaves the vector unspecified.
    const std::size_t count = reports.size();
    drain = std::make_unique<CrashDrain>(url, std::move(reports));
    return Cut(fmt::format("crash.drain: uploading {} report(s) to {} in the background", count, shown));
}

std::optional<CrashDrain::Result> WaitForCrashDrain() {
    std::unique_ptr<CrashDrain>& drain = ConsoleDrain();
    if (!drain) {
        return std::nullopt;
    }
    // Blocks until both threads are joined; the result is copied out before the reset destroys its
    // owner.
    const CrashDrain::Result result = drain->Wait();
    drain.reset();
    return result;
}

std::optional<CrashDrain::Result> StopCrashDrain() {
    std::unique_ptr<CrashDrain>& drain = ConsoleDrain();
    if (drain) {
        // Asking first keeps the wait short, since the drain no longer runs on to its time budget.
        drain->RequestStop();
    }
    return WaitForCrashDrain();
}

}  // namespace kavo::diagnostics
