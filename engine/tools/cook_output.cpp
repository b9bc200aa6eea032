/*
 * Writes, copies, checks and removes cooked files, going through the run's confined output folder
 * when one is active and through ordinary file calls otherwise. ScopedCookOutput publishes that
 * folder in a global pointer, and each file function branches on it. Inside a run a path is first
 * turned into one relative to the folder; writes and copies refuse a path that has none. Failures
 * of writes and copies pass through Report, which logs them and keeps the cause per thread until
 * TakeCookedWriteProblem collects it.
 */
#include "engine/tools/cook_output.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

#include "engine/core/log.h"
#include "engine/core/platform/platform_file.h"
#include "engine/core/platform/platform_path.h"

namespace kavo::tools {
namespace {

using core::Log;
using core::LogLevel;

// The run's output; set and read on the thread that runs the cook.
pal::ConfinedFolder* g_output = nullptr;
thread_local std::string t_problem;

// Returns false so that a caller can end with "ok || Report(...)". The cause stays stored across
// later successes until it is taken or replaced.
bool Report(std::string_view path, const std::string& problem) {
    Log(LogLevel::Error, "Asset", "Cook output: failed to write '{}': {}", path, problem);
    t_problem = problem;
    return false;
}

// The path below the run's output, or a refusal when it lies outside it.
std::optional<std::string> Confine(std::string_view path) {
    // Dereferences g_output, so callers handle the case outside a run first.
    std::optional<std::string> relative = g_output->RelativeOf(path);
    if (!relative) {
        (void)Report(path, "it lies outside the output folder '" + g_output->Path() + "'");
    }
    return relative;
}

}  // namespace

// Keeps the folder's address, so the folder must outlive this object.
ScopedCookOutput::ScopedCookOutput(pal::ConfinedFolder& folder) { g_output = &folder; }

// Resets to null instead of restoring an earlier folder, which is why scopes cannot nest.
ScopedCookOutput::~ScopedCookOutput() { g_output = nullptr; }

pal::ConfinedFolder* ActiveCookOutput() { return g_output; }

bool WriteCookedFile(std::string_view path, std::string_view bytes, unsigned mode) {
    if (g_output == nullptr) {
        const pal::WriteResult written = pal::ReplaceFile(path, bytes, {.createParents = true});
        if (!written.Ok()) {
            return Report(path, written.status == pal::WriteStatus::NotRegular
                                    ? std::string("it is not a regular file")
                                    : std::string(written.step) + ": " + std::strerror(written.error));
        }
        // The mode is set once the content is in place, so a failure here returns false although
        // the new bytes are already written.
        std::error_code ec;
        std::filesystem::permissions(std::string(path), static_cast<std::filesystem::perms>(mode),
                                     std::filesystem::perm_options::replace, ec);
        return !ec || Report(path, ec.message());
    }
    const std::optional<std::string> relative = Confine(path);
    if (!relative) {
        return false;
    }
    const pal::ConfinedResult result = g_output->Replace(*relative, bytes, mode);
    return result.ok || Report(path, result.reason);
}

bool CopyCookedFile(std::string_view source, std::string_view destination) {
    if (g_output == nullptr) {
        // Outside a run (a single import, hot reload) the destination's
        // folder is the output.
        pal::ConfinedFolder folder;
        const std::string_view parent = pal::ParentDirectory(destination);
        const pal::ConfinedResult opened = folder.Open(parent.empty() ? std::string_view(".") : parent);
        if (!opened) {
            return Report(destination, opened.reason);
        }
        // ConfinedFolder takes a name relative to itself: for "out/a.bin" that is "a.bin". A
        // destination without a parent is already such a name, and the current directory is opened
        // for it.
        const std::string_view name =
            parent.empty() ? destination : destination.substr(destination.find_last_of('/') + 1);
        const pal::ConfinedResult copied = folder.Copy(name, source);
        return copied.ok || Report(destination, copied.reason);
    }
    const std::optional<std::string> relative = Confine(destination);
    if (!relative) {
        return false;
    }
    const pal::ConfinedResult result = g_output->Copy(*relative, source);
    return result.ok || Report(destination, result.reason);
}

void RemoveCookedFile(std::string_view path) {
    if (g_output == nullptr) {
        // Only a regular file: a link in its place is not ours to remove.
        if (IsCookedRegularFile(path)) {
            std::error_code ec;
            std::filesystem::remove(std::string(path), ec);
        }
        return;
    }
    // Asks RelativeOf directly, not Confine, so a path outside the output is passed over without a
    // log line or a stored cause. The result of the removal is dropped as well.
    if (const std::optional<std::string> relative = g_output->RelativeOf(path)) {
        (void)g_output->Remove(*relative);
    }
}

bool IsCookedRegularFile(std::string_view path) {
    if (g_output == nullptr) {
        struct stat st {};
        // lstat looks at the link itself, where stat would follow it and report a linked file as
        // regular.
        return ::lstat(std::string(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
    }
    const std::optional<std::string> relative = g_output->RelativeOf(path);
    return relative && g_output->IsRegularFile(*relative);
}

// Hands the cause over and leaves an empty string, so one failure is not reported twice.
std::string TakeCookedWriteProblem() { return std::exchange(t_problem, std::string()); }

}  // namespace kavo::tools
