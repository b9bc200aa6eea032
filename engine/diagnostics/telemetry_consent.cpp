#include "engine/diagnostics/telemetry_consent.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/core/log.h"
#include "engine/core/platform/platform_file.h"
#include "engine/diagnostics/telemetry.h"

namespace kavo::diagnostics {

namespace {
constexpr const char* kConsentType = "telemetryConsent";
// The file this program writes is a few dozen bytes.
constexpr std::uint64_t kMaxConsentBytes = 4096;

// The bounded read reports a file it could not open like a missing one; this
// tells them apart (no access, a socket, a folder above it that cannot be
// searched).
bool ExistsButCannotBeOpened(const std::string& path, std::string& reason) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0) {
        reason = "there but cannot be opened";
        return true;
    }
    if (errno == ENOENT || errno == ENOTDIR) {
        return false;
    }
    reason = std::string("not reachable (") + std::strerror(errno) + ")";
    return true;
}

}  // namespace

std::string TelemetryConsentPath(std::string_view dir) {
    std::string path(dir);
    path += "/telemetry_consent.json";
    return path;
}

std::optional<bool> LoadTelemetryConsent(std::string_view dir) {
    const std::string path = TelemetryConsentPath(dir);
    // Without following a final link or blocking on a pipe, and bounded.
    const pal::BoundedRead read = pal::ReadFileBounded(path, kMaxConsentBytes, /*noFollow=*/true);
    if (!read.Ok()) {
        std::string reason;
        if (read.status != pal::ReadStatus::Missing) {
            reason = read.Reason(kMaxConsentBytes);
        } else if (!ExistsButCannotBeOpened(path, reason)) {
            return std::nullopt;  // never asked
        }
        // A file is there, so the user was asked; what was answered cannot
        // be read, and consent that cannot be read is not given.
        core::Log(core::LogLevel::Warning, "Core", "LoadTelemetryConsent: '{}' is {} — treating as not given", path,
                  reason);
        return false;
    }
    // A file is there, so the user was asked: whatever in it cannot be
    // understood as one clear answer is consent not given.
    std::string problem;
    nlohmann::json doc;
    bool repeatedKey = false;
    try {
        // Each object's keys, to catch a key given twice (the parser keeps
        // only the last, which may not be what the user chose).
        std::vector<std::set<std::string>> keys;
        doc = nlohmann::json::parse(read.bytes, [&](int, nlohmann::json::parse_event_t event, nlohmann::json& value) {
            if (event == nlohmann::json::parse_event_t::object_start) {
                keys.emplace_back();
            } else if (event == nlohmann::json::parse_event_t::object_end && !keys.empty()) {
                keys.pop_back();
            } else if (event == nlohmann::json::parse_event_t::key && !keys.empty() &&
                       !keys.back().insert(value.get<std::string>()).second) {
                repeatedKey = true;
            }
            return true;
        });
    } catch (const nlohmann::json::exception& e) {
        problem = std::string("not JSON: ") + e.what();
    }
    if (problem.empty()) {
        const auto type = doc.is_object() ? doc.find("type") : doc.end();
        const auto enabled = doc.is_object() ? doc.find("enabled") : doc.end();
        if (repeatedKey) {
            problem = "a key is given twice";
        } else if (!doc.is_object() || type == doc.end() || !type->is_string() ||
                   type->get_ref<const std::string&>() != kConsentType) {
            problem = "not a consent record";
        } else if (enabled == doc.end() || !enabled->is_boolean()) {
            problem = "\"enabled\" is not true or false";
        } else {
            return enabled->get<bool>();
        }
    }
    core::Log(core::LogLevel::Warning, "Core",
              "LoadTelemetryConsent: '{}' cannot be understood ({}) \u2014 treating as not given", path, problem);
    return false;
}

std::optional<bool> ApplyTelemetryConsent(std::string_view dir, bool defaultEnabled) {
    // Watched from before the read: a change made while reading is read again.
    Telemetry::Get().WatchConsent(dir);
    const std::optional<bool> choice = LoadTelemetryConsent(dir);
    Telemetry::Get().SetEnabled(choice.value_or(defaultEnabled));
    return choice;
}

bool SaveTelemetryConsent(std::string_view savedDir, bool enabled) {
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(savedDir), error);
    if (error) {
        core::Log(core::LogLevel::Error, "Core", "SaveTelemetryConsent: mkdir '{}' failed: {}", savedDir,
                  error.message());
        return false;
    }
    const nlohmann::json doc = {{"type", kConsentType}, {"version", 1}, {"enabled", enabled}};
    const std::string path = TelemetryConsentPath(savedDir);
    if (!pal::ReplaceFile(path, doc.dump(2), {.createParents = true, .ownerOnly = true}).Ok()) {
        core::Log(core::LogLevel::Error, "Core", "SaveTelemetryConsent: open '{}' failed", path);
        return false;
    }
    Telemetry::Get().NoteConsentWritten();
    return true;
}

}  // namespace kavo::diagnostics
