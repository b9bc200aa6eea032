#pragma once

#include <cstddef>
#include <string>

namespace kavo::diagnostics {

/// The most crash reports a crash folder keeps: older ones are removed at
/// start-up, so a process that crashes under a restart policy cannot fill
/// the disk. Each report is a minidump (the crashing thread's stack and the
/// module list) with its .json record and .log text.
inline constexpr std::size_t kMaxCrashReports = 20;

/// What a tidy of the crash folder did.
struct CrashFolderTidy {
    std::size_t lost = 0;        // reports without a usable minidump, removed
    std::size_t emptyParts = 0;  // empty .json/.log files of kept reports, removed
    std::size_t pruned = 0;      // the oldest complete reports past the limit, removed
};

/// Tidies a crash folder at start-up: a report a crash left without a
/// minidump, or with an empty one (a full disk), is removed with a warning
/// that says it was lost; empty parts of a report are removed; then only the
/// newest `keep` reports stay. A report whose files are still locked by the
/// process writing it, or changed within the last few seconds, is left alone.
/// Only regular files named "crash_*.dmp|json|log" are touched.
CrashFolderTidy TidyCrashFolder(const std::string& directory, std::size_t keep = kMaxCrashReports);

}  // namespace kavo::diagnostics
