#include "engine/core/platform/usable_cpus.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/stat.h>

#include <optional>
#include <string>
#include <thread>

#include "engine/core/jobs/job_system.h"
#include "tests/common/temp_dir.h"

namespace kavo::pal {
namespace {

using test::TempDir;
using test::WriteTestFile;

TEST(UsableCpusTest, QuotasReadAsWholeCpusRoundedUp) {
    const struct {
        const char* text;
        std::optional<std::uint32_t> cpus;
    } cpuMax[] = {
        {"max 100000\n", std::nullopt},  {"150000 100000\n", 2u}, {"100000 100000", 1u},
        {"50000 100000", 1u},            {"600000 100000", 6u},   {"", std::nullopt},
        {"150000", std::nullopt},        {"-1 100000", std::nullopt}, {"0 100000", std::nullopt},
        {"100000 0", std::nullopt},      {"12x 100000", std::nullopt},
        {"9223372036854775807 1", 1u << 20},  // absurd: clamped, no overflow
    };
    for (const auto& c : cpuMax) {
        EXPECT_EQ(CpuQuotaFromCpuMax(c.text), c.cpus) << c.text;
    }
    EXPECT_EQ(CpuQuotaFromCfs("-1\n", "100000\n"), std::nullopt);
    EXPECT_EQ(CpuQuotaFromCfs("250000\n", "100000\n"), 3u);
    EXPECT_EQ(CpuQuotaFromCfs("", "100000"), std::nullopt);
}

TEST(UsableCpusTest, TheTightestQuotaOnTheWayUpHolds) {
    TempDir root;
    // cgroup v2: the group itself has no limit, its parent allows 3 CPUs, the
    // root none; a quota outside the hierarchy is never read.
    WriteTestFile(root.Path() / "v2/app/game/cpu.max", "max 100000\n");
    WriteTestFile(root.Path() / "v2/app/cpu.max", "300000 100000\n");
    WriteTestFile(root.Path() / "cpu.max", "100000 100000\n");
    EXPECT_EQ(CgroupCpuQuota(root.Path() / "v2", "0::/app/game\n"), 3u);
    EXPECT_EQ(CgroupCpuQuota(root.Path() / "v2", "0::/\n"), std::nullopt);
    EXPECT_EQ(CgroupCpuQuota(root.Path() / "v2", "0::/../..\n"), std::nullopt);
    EXPECT_EQ(CgroupCpuQuota(root.Path() / "v2", "0::/missing/deeper\n"), std::nullopt);
    EXPECT_EQ(CgroupCpuQuota(root.Path() / "v2", "garbage\n\n0:\n"), std::nullopt);

    // cgroup v1: the cpu controller's hierarchy, mounted under its list.
    WriteTestFile(root.Path() / "v1/cpu,cpuacct/box/cpu.cfs_quota_us", "200000\n");
    WriteTestFile(root.Path() / "v1/cpu,cpuacct/box/cpu.cfs_period_us", "100000\n");
    EXPECT_EQ(CgroupCpuQuota(root.Path() / "v1", "12:memory:/box\n4:cpu,cpuacct:/box\n"), 2u);
    EXPECT_EQ(CgroupCpuQuota(root.Path() / "v1", "4:cpuacct:/box\n"), std::nullopt);

    // A pipe where a control file should be is not read (a read would block).
    ASSERT_EQ(mkfifo((root.Path() / "v2/app/game/cpu.max.fifo").c_str(), 0600), 0);
    std::filesystem::remove(root.Path() / "v2/app/cpu.max");
    std::filesystem::rename(root.Path() / "v2/app/game/cpu.max.fifo", root.Path() / "v2/app/cpu.max");
    EXPECT_EQ(CgroupCpuQuota(root.Path() / "v2", "0::/app/game\n"), std::nullopt);
}

// A process held to one CPU (taskset, a cpuset) counts one CPU, and a pool
// started from it sizes itself to that, not to the machine.
TEST(UsableCpusTest, AnAffinityMaskBoundsTheCountAndThePool) {
    std::uint32_t counted = 0;
    std::uint32_t workers = 0;
    std::thread([&] {
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
        int first = 0;
        while (!CPU_ISSET(first, &allowed)) {
            ++first;
        }
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(first, &one);
        ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
        counted = UsableCpuCount();
        core::JobSystem& jobs = core::JobSystem::Get();
        jobs.Start(0);
        workers = jobs.GetWorkerCount();
        jobs.Stop();
    }).join();
    EXPECT_EQ(counted, 1u);
    EXPECT_EQ(workers, core::JobSystem::DefaultWorkerCount(1));
    EXPECT_GE(UsableCpuCount(), 1u);
    EXPECT_LE(UsableCpuCount(), std::max(1u, std::thread::hardware_concurrency()));
}

}  // namespace
}  // namespace kavo::pal
