/*
 * Works out how many CPUs the process can really use by combining the scheduler's affinity mask
 * with control group quotas. UsableCpuCount counts the mask, then passes the text of
 * /proc/self/cgroup to CgroupCpuQuota. That picks the lines that can carry a CPU limit, and
 * TightestOnTheWayUp reads the quota at each level from the group to the root. The parsers turn
 * the text into whole CPUs. Throughout, an empty optional means "no limit known here", so a
 * missing or malformed file never lowers the count.
 */
#include "engine/core/platform/usable_cpus.h"

#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace kavo::pal {
namespace {

namespace fs = std::filesystem;

// The control files are a line of a few numbers; anything longer is not one.
constexpr std::size_t kMaxControlFileBytes = 4096;
// /proc/self/cgroup has a line per hierarchy (a dozen on cgroup v1).
constexpr std::size_t kMaxSelfCgroupBytes = 64 * 1024;
// A group's path is a handful of levels; the walk up stops here whatever it reads.
constexpr int kMaxCgroupDepth = 64;

std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\n')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n')) {
        text.remove_suffix(1);
    }
    return text;
}

// The whole trimmed text must be one number: "-1" parses, while "max", "12x", an empty text and a
// value too large for 64 bits give nothing.
std::optional<std::int64_t> ParseInteger(std::string_view text) {
    text = Trim(text);
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// Rounds up, so a partial CPU counts as one: 150000 / 100000 is 1 with a remainder, giving 2. A
// quota of zero or less, such as v1's -1, means no limit. The clamp keeps a huge ratio within
// range before it is narrowed to 32 bits.
std::optional<std::uint32_t> QuotaInCpus(std::int64_t quota, std::int64_t period) {
    if (quota <= 0 || period <= 0) {
        return std::nullopt;
    }
    const std::int64_t cpus = quota / period + (quota % period != 0 ? 1 : 0);
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(cpus, 1, 1 << 20));
}

// Reads at most `limit` bytes and cuts the rest. It does not ask for the file's size first,
// because files under /proc report a size of zero.
std::optional<std::string> ReadSmallFile(const fs::path& path, std::size_t limit) {
    std::error_code error;
    if (!fs::is_regular_file(path, error)) {
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::string text(limit, '\0');
    in.read(text.data(), static_cast<std::streamsize>(limit));
    // A file shorter than `limit` ends the read early and sets the stream's fail bit; gcount still
    // tells how many bytes arrived.
    text.resize(static_cast<std::size_t>(in.gcount()));
    return text;
}

// An empty `quota` changes nothing, so levels without a limit can be passed in unchecked.
void KeepTighter(std::optional<std::uint32_t>& tightest, std::optional<std::uint32_t> quota) {
    if (quota && (!tightest || *quota < *tightest)) {
        tightest = quota;
    }
}

// Walks from `root/group` up to `root`, reading each level's quota with
// `read`: a limit set on a parent group holds for its children too.
template <typename ReadQuota>
std::optional<std::uint32_t> TightestOnTheWayUp(const fs::path& root, std::string_view group, ReadQuota read) {
    std::optional<std::uint32_t> tightest;
    // The leading slash has to go, because joining an absolute path to `root` would replace
    // `root`. The group "/a/b" becomes "a/b", and the walk reads root/a/b, root/a and then root.
    fs::path relative = fs::path(std::string(group)).relative_path().lexically_normal();
    if (relative.generic_string().starts_with("..")) {
        return std::nullopt;  // a group path never climbs above the hierarchy's root
    }
    for (int depth = 0; depth < kMaxCgroupDepth; ++depth) {
        const bool atRoot = relative.empty() || relative == ".";
        KeepTighter(tightest, read(atRoot ? root : root / relative));
        if (atRoot) {
            break;
        }
        relative = relative.parent_path();
    }
    return tightest;
}

}  // namespace

// Splits at the first space after trimming, so the file's closing newline does no harm: "150000
// 100000" gives 2.
std::optional<std::uint32_t> CpuQuotaFromCpuMax(std::string_view text) {
    text = Trim(text);
    const std::size_t space = text.find(' ');
    if (space == std::string_view::npos) {
        return std::nullopt;
    }
    const std::optional<std::int64_t> quota = ParseInteger(text.substr(0, space));
    const std::optional<std::int64_t> period = ParseInteger(text.substr(space + 1));
    if (!quota || !period) {
        return std::nullopt;  // "max" and anything that is not two numbers
    }
    return QuotaInCpus(*quota, *period);
}

std::optional<std::uint32_t> CpuQuotaFromCfs(std::string_view quota, std::string_view period) {
    const std::optional<std::int64_t> q = ParseInteger(quota);
    const std::optional<std::int64_t> p = ParseInteger(period);
    if (!q || !p) {
        return std::nullopt;
    }
    return QuotaInCpus(*q, *p);
}

std::optional<std::uint32_t> CgroupCpuQuota(const fs::path& cgroupRoot, std::string_view selfCgroup) {
    std::optional<std::uint32_t> tightest;
    std::istringstream lines{std::string(selfCgroup)};
    std::string line;
    while (std::getline(lines, line)) {
        // "<id>:<controllers>:<path>"; the path may itself hold colons.
        const std::size_t first = line.find(':');
        const std::size_t second = first == std::string::npos ? std::string::npos : line.find(':', first + 1);
        if (second == std::string::npos) {
            continue;
        }
        const std::string_view id = std::string_view(line).substr(0, first);
        const std::string_view controllers = std::string_view(line).substr(first + 1, second - first - 1);
        const std::string_view group = std::string_view(line).substr(second + 1);
        // The cgroup v2 entry has id 0 and no controllers, as in "0::/a/b"; its quota and period
        // share one file.
        if (id == "0" && controllers.empty()) {
            KeepTighter(tightest, TightestOnTheWayUp(cgroupRoot, group, [](const fs::path& dir) {
                            const auto text = ReadSmallFile(dir / "cpu.max", kMaxControlFileBytes);
                            return text ? CpuQuotaFromCpuMax(*text) : std::nullopt;
                        }));
            continue;
        }
        // cgroup v1: the cpu controller's hierarchy, mounted under its
        // controller list ("cpu,cpuacct") or as "cpu".
        bool hasCpu = false;
        std::string_view rest = controllers;
        while (!rest.empty()) {
            const std::size_t comma = rest.find(',');
            // Compares whole list entries, so "cpuset" or "cpuacct" alone does not count as "cpu".
            hasCpu = hasCpu || rest.substr(0, comma) == "cpu";
            rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        }
        if (!hasCpu) {
            continue;
        }
        // Both folder names are tried. If they lead to the same hierarchy the quota is merely read
        // twice, which cannot change the minimum.
        for (const fs::path mount : {cgroupRoot / std::string(controllers), cgroupRoot / "cpu"}) {
            KeepTighter(tightest, TightestOnTheWayUp(mount, group, [](const fs::path& dir) {
                            const auto quota = ReadSmallFile(dir / "cpu.cfs_quota_us", kMaxControlFileBytes);
                            const auto period = ReadSmallFile(dir / "cpu.cfs_period_us", kMaxControlFileBytes);
                            // Both files are needed: a quota says nothing without its period.
                            return quota && period ? CpuQuotaFromCfs(*quota, *period) : std::nullopt;
                        }));
        }
    }
    return tightest;
}

std::uint32_t UsableCpuCount() {
    std::uint32_t count = 0;
    // The mask may name more CPUs than a cpu_set_t holds on very large machines.
    for (int cpus = CPU_SETSIZE; cpus <= (1 << 16) && count == 0; cpus *= 4) {
        cpu_set_t* set = CPU_ALLOC(cpus);
        if (set == nullptr) {
            break;
        }
        const std::size_t size = CPU_ALLOC_SIZE(cpus);
        CPU_ZERO_S(size, set);
        if (sched_getaffinity(0, size, set) == 0) {
            count = static_cast<std::uint32_t>(CPU_COUNT_S(size, set));
        } else if (errno != EINVAL) {
            CPU_FREE(set);
            break;
        }
        CPU_FREE(set);
    }
    if (count == 0) {
        // hardware_concurrency may return 0 when it cannot tell, hence the floor of 1.
        count = std::max(1u, std::thread::hardware_concurrency());
    }
    if (const auto self = ReadSmallFile("/proc/self/cgroup", kMaxSelfCgroupBytes)) {
        if (const auto quota = CgroupCpuQuota("/sys/fs/cgroup", *self)) {
            // The quota can only lower the count: 8 CPUs in the mask with a quota of 2 give 2,
            // while a quota of 16 leaves 8.
            count = std::min(count, *quota);
        }
    }
    return std::max(1u, count);
}

}  // namespace kavo::pal
