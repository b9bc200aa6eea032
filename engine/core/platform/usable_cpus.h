#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace kavo::pal {

/// How many CPUs this process may run on: the CPUs of its affinity mask
/// (`taskset`, a container's cpuset), lowered to a CPU quota of its control
/// group when it has one (a container's CPU limit: 150% counts as 2). At
/// least 1. Thread pools size themselves from this, not from the machine's
/// count, so a process held to two CPUs does not start a worker per core of
/// the machine and spend its time handing work between oversubscribed
/// threads.
[[nodiscard]] std::uint32_t UsableCpuCount();

/// The CPU quota of a control group as a whole number of CPUs (rounded up),
/// from the text of cgroup v2's `cpu.max` ("max 100000" or "150000 100000").
/// None when there is no limit or the text is not a quota.
[[nodiscard]] std::optional<std::uint32_t> CpuQuotaFromCpuMax(std::string_view text);

/// The same from cgroup v1's `cpu.cfs_quota_us` and `cpu.cfs_period_us`
/// (a quota of -1 is no limit).
[[nodiscard]] std::optional<std::uint32_t> CpuQuotaFromCfs(std::string_view quota, std::string_view period);

/// The tightest CPU quota on the way from this process's control group up to
/// the root of the hierarchy mounted at `cgroupRoot`, as `/proc/self/cgroup`
/// (text `selfCgroup`) names the group. None without a limit. Both are
/// parameters so the walk can be tested on a folder made to look like one.
[[nodiscard]] std::optional<std::uint32_t> CgroupCpuQuota(const std::filesystem::path& cgroupRoot,
                                                          std::string_view selfCgroup);

}  // namespace kavo::pal
