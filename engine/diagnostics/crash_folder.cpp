/*
 * Groups the files of a crash folder into reports by their shared stem, then removes what is
 * useless or surplus. One pass over the directory fills a map from stem to the size and time of
 * its three parts; nothing is deleted until that pass has ended. Each report is then skipped as
 * still being written, removed as lost, or kept as complete with its empty parts dropped. Pruning
 * by age comes last, so only complete reports count against the limit, and the totals are logged
 * and returned.
 */
#include "engine/diagnostics/crash_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <map>
#include <string_view>
#include <vector>

#include "engine/core/log.h"

namespace kavo::diagnostics {
namespace {

// The crash handler locks each file from its creation; a report changed
// this recently may still be between its create and its lock.
constexpr std::time_t kSettleSeconds = 5;
// A folder is read up to this many entries; the rest waits for the next start.
constexpr std::size_t kMaxEntries = 100000;

constexpr std::string_view kParts[] = {".dmp", ".json", ".log"};

struct Part {
    bool present = false;
    std::uint64_t size = 0;
    std::time_t modified = 0;
};

struct Report {
    Part parts[3];  // in the order of kParts
};

bool EndsWith(std::string_view text, std::string_view suffix) {
    return text.size() > suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Whether some process holds the file's lock: the one still writing it.
bool LockedByWriter(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    // A shared lock is refused while a writer holds an exclusive one, yet two processes tidying at
    // once do not mistake each other for a writer. LOCK_NB makes the call fail instead of waiting,
    // and closing the descriptor gives the lock back.
    const bool locked = ::flock(fd, LOCK_SH | LOCK_NB) != 0;
    ::close(fd);
    return locked;
}

std::size_t Remove(const std::string& directory, const std::string& stem, const Report& report, bool onlyEmpty) {
    std::size_t removed = 0;
    for (std::size_t i = 0; i < 3; ++i) {
        if (report.parts[i].present && (!onlyEmpty || report.parts[i].size == 0)) {
            const std::string path = directory + "/" + stem + std::string(kParts[i]);
            removed += ::unlink(path.c_str()) == 0 ? 1 : 0;
        }
    }
    return removed;
}

}  // namespace

CrashFolderTidy TidyCrashFolder(const std::string& directory, std::size_t keep) {
    CrashFolderTidy tidy;
    DIR* dir = ::opendir(directory.c_str());
    if (dir == nullptr) {
        return tidy;
    }
    std::map<std::string, Report> reports;
    std::size_t seen = 0;
    while (const dirent* entry = ::readdir(dir)) {
        if (++seen > kMaxEntries) {
            break;
        }
        const std::string_view name = entry->d_name;
        if (name.rfind("crash_", 0) != 0) {
            continue;
        }
        for (std::size_t i = 0; i < 3; ++i) {
            if (!EndsWith(name, kParts[i])) {
                continue;
            }
            struct stat info {};
            if (::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) {
                break;
            }
            // The files crash_7.dmp and crash_7.json both reach the entry crash_7, as parts 0 and
            // 1; a part that was not seen keeps present at false.
            Part& part = reports[std::string(name.substr(0, name.size() - kParts[i].size()))].parts[i];
            part = {true, static_cast<std::uint64_t>(info.st_size), info.st_mtim.tv_sec};
            break;
        }
    }
    ::closedir(dir);

    const std::time_t now = std::time(nullptr);
    // Complete reports, by the time of their minidump then their name.
    std::vector<std::pair<std::time_t, std::string>> complete;
    for (const auto& [stem, report] : reports) {
        bool settled = true;
        for (std::size_t i = 0; i < 3 && settled; ++i) {
            const Part& part = report.parts[i];
            // An absent part counts as settled. With now at 100, a part modified at 96 gives 4 and
            // holds back the whole report, while one modified at 95 gives 5 and goes on to the
            // lock test; a time in the future gives a negative age and also holds it back.
            settled = !part.present || (now - part.modified >= kSettleSeconds &&
                                        !LockedByWriter(directory + "/" + stem + std::string(kParts[i])));
        }
        if (!settled) {
            continue;  // another process may still be writing it
        }
        const Part& dump = report.parts[0];
        if (!dump.present || dump.size == 0) {
            Remove(directory, stem, report, false);
            ++tidy.lost;
            continue;
        }
        // The dump is known to have bytes here, so this can only remove an empty .json or .log.
        tidy.emptyParts += Remove(directory, stem, report, true);
        complete.emplace_back(dump.modified, stem);
    }
    if (complete.size() > keep) {
        // Pairs sort by time first and stem second, oldest in front: with 23 complete reports and
        // keep at 20, excess is 3 and indices 0 to 2 go.
        std::sort(complete.begin(), complete.end());
        const std::size_t excess = complete.size() - keep;
        for (std::size_t i = 0; i < excess; ++i) {
            Remove(directory, complete[i].second, reports[complete[i].second], false);
        }
        tidy.pruned = excess;
    }
    if (tidy.lost > 0 || tidy.emptyParts > 0) {
        core::Log(core::LogLevel::Warning, "Core",
                  "Crash folder '{}': {} crash report(s) lost (written without a minidump, the disk full?) and {} "
                  "empty file(s) removed",
                  directory, tidy.lost, tidy.emptyParts);
    }
    if (tidy.pruned > 0) {
        core::Log(core::LogLevel::Info, "Core",
                  "Crash folder '{}': removed the {} oldest report(s), keeping the newest {}", directory, tidy.pruned,
                  keep);
    }
    return tidy;
}

}  // namespace kavo::diagnostics
