#include "engine/core/jobs/job_deque.h"

#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <vector>

namespace kavo::core {
namespace {

// Tags each job through its counter so that order can be read back.
Job TaggedJob(int tag) {
    auto counter = std::make_shared<JobCounter>();
    counter->count.store(tag);
    return Job{[] {}, std::move(counter), {}};
}

int TagOf(const Job& job) {
    return job.done->count.load();
}

std::vector<int> Tags(JobDeque& jobs) {
    std::vector<int> tags;
    for (std::size_t i = 0; i < jobs.Size(); ++i) {
        tags.push_back(TagOf(jobs.At(i)));
    }
    return tags;
}

TEST(JobDequeTest, TakesFromBothEndsAndTheMiddleKeepingOrder) {
    JobDeque jobs;
    EXPECT_TRUE(jobs.Empty());
    for (int i = 1; i <= 6; ++i) {
        jobs.PushBack(TaggedJob(i));
    }
    EXPECT_EQ(TagOf(jobs.Take(5)), 6);  // newest
    EXPECT_EQ(TagOf(jobs.Take(0)), 1);  // oldest
    EXPECT_EQ(TagOf(jobs.Take(1)), 3);  // front half of the middle
    EXPECT_EQ(TagOf(jobs.Take(1)), 4);  // back half of the middle
    EXPECT_EQ(Tags(jobs), (std::vector<int>{2, 5}));
    EXPECT_EQ(TagOf(jobs.Take(0)), 2);
    EXPECT_EQ(TagOf(jobs.Take(0)), 5);
    EXPECT_TRUE(jobs.Empty());
}

// Random pushes, takes and batch takes, with the ring wrapping and growing,
// against std::deque as the oracle. A batch take accepts the tags of one
// residue class, so it passes over jobs and takes from among them.
TEST(JobDequeTest, MatchesStdDequeThroughWrapsAndGrowth) {
    JobDeque jobs;
    std::deque<int> oracle;
    std::mt19937 rng(7);
    int next = 1;
    for (int step = 0; step < 5000; ++step) {
        const bool push = oracle.empty() || rng() % 5 < (step < 2500 ? 3u : 2u);
        if (push) {
            jobs.PushBack(TaggedJob(next));
            oracle.push_back(next++);
        } else if (rng() % 4 == 0) {
            const int modulus = 1 + static_cast<int>(rng() % 3);
            const std::size_t max = 1 + rng() % 8;
            const auto accepted = [modulus](int tag) { return tag % modulus == 0; };
            std::vector<Job> taken;
            jobs.TakeOldest(max, [&](const Job& job, const std::vector<Job>&) { return accepted(TagOf(job)); },
                            taken);
            std::vector<int> expected;
            for (auto it = oracle.begin(); it != oracle.end() && expected.size() < max;) {
                if (accepted(*it)) {
                    expected.push_back(*it);
                    it = oracle.erase(it);
                } else {
                    ++it;
                }
            }
            std::vector<int> got;
            for (const Job& job : taken) {
                got.push_back(TagOf(job));
            }
            ASSERT_EQ(got, expected);
        } else {
            const std::size_t position = rng() % oracle.size();
            const Job job = jobs.Take(position);
            ASSERT_EQ(TagOf(job), oracle[position]);
            oracle.erase(oracle.begin() + static_cast<std::ptrdiff_t>(position));
        }
        ASSERT_EQ(jobs.Size(), oracle.size());
    }
    EXPECT_EQ(Tags(jobs), std::vector<int>(oracle.begin(), oracle.end()));
}

}  // namespace
}  // namespace kavo::core
