/*
 * Checks how mip requests travel from RequestMip through PumpFrame to a callback run by a load
 * job, using a tiny texture file that the fixture writes for each test. PumpFrame hands back job
 * counters, and a test waits on them before it reads its inbox, because texels may arrive from
 * other threads. The job system is one shared instance, started and stopped around each streamer
 * test. The last test drives the least-recently-used byte accounting, which needs neither files
 * nor jobs.
 */
#include "engine/rhi/texture_streamer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "engine/core/jobs/job_system.h"
#include "tests/common/temp_dir.h"

namespace kavo::rhi {
namespace {

// A 4x4 chain (4x4, 2x2, 1x1), smallest stored first; every texel byte
// names its mip.
StreamableTexture SmallTexture() {
    StreamableTexture texture;
    texture.width = 4;
    texture.height = 4;
    texture.format = 1;
    std::uint32_t offset = 0;
    texture.mips.resize(3);
    // Offsets grow from the coarsest level: mip 2 takes bytes 0 to 3, mip 1 bytes 4 to 19 and mip
    // 0 bytes 20 to 83. The cut-file test relies on mip 0 being last.
    for (int mip = 2; mip >= 0; --mip) {
        const std::uint32_t side = 4u >> mip;
        texture.mips[static_cast<std::size_t>(mip)] = {side, side, offset, side * side * 4};
        texture.pixels.insert(texture.pixels.end(), side * side * 4, static_cast<std::uint8_t>(0xA0 + mip));
        offset += side * side * 4;
    }
    return texture;
}

// Collects what the load jobs deliver, from any thread.
struct Inbox {
    // Guards mips while jobs may still deliver. The tests read mips without it, so they must wait
    // on the counters first.
    std::mutex lock;
    std::vector<StreamedMip> mips;
    // The callback keeps a raw pointer to this inbox, so the inbox has to outlive every job that
    // may call it.
    StreamedMipCallback Callback() {
        return [this](StreamedMip mip) {
            const std::lock_guard<std::mutex> guard(lock);
            mips.push_back(std::move(mip));
        };
    }
};

class TextureStreamerTest : public ::testing::Test {
protected:
    void SetUp() override {
        core::JobSystem::Get().Start(2);
        path = (dir.Path() / "small.kavotex").string();
        ASSERT_TRUE(SaveStreamableTexture(path, SmallTexture()));
    }
    void TearDown() override { core::JobSystem::Get().Stop(); }
    // A failed ASSERT here returns from this helper alone; the calling test carries on.
    static void WaitAll(const std::vector<std::shared_ptr<core::JobCounter>>& counters) {
        for (const auto& counter : counters) {
            ASSERT_TRUE(core::JobSystem::Get().Wait(counter));
        }
    }
    // The pending requests as id -> (mip, priority, sequence).
    static std::map<std::uint32_t, std::tuple<std::uint32_t, float, std::uint64_t>> Pending(
        const TextureStreamer& streamer) {
        std::map<std::uint32_t, std::tuple<std::uint32_t, float, std::uint64_t>> out;
        for (const auto& [id, r] : streamer.Pending()) {
            out[id] = {r.mip, r.priority, r.sequence};
        }
        return out;
    }

    test::TempDir dir;
    std::string path;
};

TEST_F(TextureStreamerTest, RequestsMergeToFinestMipHighestPriorityFirstSequence) {
    TextureStreamer streamer;
    streamer.RequestMip(9, 0, 0.1f);  // another texture takes sequence 1
    streamer.RequestMip(5, 3, 0.5f);
    streamer.RequestMip(5, 1, 0.2f);
    streamer.RequestMip(5, 2, 0.3f);
    using P = std::tuple<std::uint32_t, float, std::uint64_t>;
    // For id 5 the finest of mips 3, 1 and 2 is 1, the highest priority is 0.5, and sequence 2
    // stays from its first request, so merging keeps its place among equal priorities.
    EXPECT_EQ(Pending(streamer), (std::map<std::uint32_t, P>{{9, P{0, 0.1f, 1}}, {5, P{1, 0.5f, 2}}}));
}

TEST_F(TextureStreamerTest, PumpStartsHighestPriorityThenOldest) {
    Inbox inbox;
    TextureStreamer streamer;
    for (std::uint32_t id : {1u, 2u, 3u}) {
        streamer.RegisterTexture(id, path, inbox.Callback());
    }
    streamer.RequestMip(1, 0, 1.0f);  // A
    streamer.RequestMip(2, 0, 2.0f);  // B
    streamer.RequestMip(3, 0, 2.0f);  // C, after B
    // One start per pump exposes the order: B and C tie at 2.0 and B has the lower sequence, while
    // A at 1.0 waits although it was asked for first.
    const auto first = streamer.PumpFrame(1);
    EXPECT_EQ(first.size(), 1u);
    EXPECT_EQ(streamer.Pending().count(2), 0u);  // B went first
    const auto second = streamer.PumpFrame(1);
    EXPECT_EQ(second.size(), 1u);
    EXPECT_EQ(streamer.Pending().count(3), 0u);
    ASSERT_EQ(streamer.Pending().size(), 1u);  // A is left
    EXPECT_EQ(streamer.Pending().count(1), 1u);
    WaitAll(first);
    WaitAll(second);
    ASSERT_EQ(inbox.mips.size(), 2u);
    for (const StreamedMip& mip : inbox.mips) {
        EXPECT_TRUE(mip.success);
        // A 4x4 level at four bytes a texel is 64 bytes, and 0xA0 marks mip 0.
        EXPECT_EQ(mip.texels, std::vector<std::uint8_t>(64, 0xA0));
    }
}

TEST_F(TextureStreamerTest, UnregisteredRequestUsesARepetitionResidentOneDoesNot) {
    Inbox inbox;
    TextureStreamer streamer;
    streamer.RegisterTexture(1, path, inbox.Callback());
    streamer.RegisterTexture(2, path, inbox.Callback());

    streamer.RequestMip(99, 0, 5.0f);  // unregistered, chosen first
    streamer.RequestMip(1, 0, 1.0f);
    // Id 99 wins on priority 5.0, spends the single repetition without starting a job and leaves
    // the queue, so id 1 remains.
    EXPECT_TRUE(streamer.PumpFrame(1).empty());
    EXPECT_EQ(streamer.Pending().size(), 1u);
    streamer.RequestMip(99, 0, 5.0f);
    const auto started = streamer.PumpFrame(3);
    EXPECT_EQ(started.size(), 1u);
    EXPECT_TRUE(streamer.Pending().empty());
    WaitAll(started);

    // A request satisfied after it was made is dropped at the pump for free.
    streamer.RequestMip(2, 1, 5.0f);
    streamer.SetResidentMip(2, 1);
    // Loading mip 0 of texture 1 did not mark it resident, as SetResidentMip was not called for
    // it, so this coarser request still queues. With a budget of one it can start only if dropping
    // the request for texture 2 costs nothing.
    streamer.RequestMip(1, 2, 1.0f);
    const auto one = streamer.PumpFrame(1);
    EXPECT_EQ(one.size(), 1u);
    EXPECT_TRUE(streamer.Pending().empty());
    WaitAll(one);
    // And one asked for at a resident (or coarser) mip never waits.
    streamer.RequestMip(2, 2, 1.0f);
    EXPECT_TRUE(streamer.Pending().empty());
    streamer.RequestMip(2, 0, 1.0f);  // finer: wanted
    EXPECT_EQ(streamer.Pending().size(), 1u);
    // Both deliveries belong to texture 1; the last request for texture 2 is left unpumped.
    ASSERT_EQ(inbox.mips.size(), 2u);
}

TEST_F(TextureStreamerTest, FailedLoadsArriveWithoutPixels) {
    const std::string cut = (dir.Path() / "cut.kavotex").string();
    std::filesystem::copy_file(path, cut);
    std::filesystem::resize_file(cut, std::filesystem::file_size(path) - 10);  // inside mip 0, stored last
    struct Case {
        const char* name;
        std::string file;
        std::uint32_t mip;
        bool ok;
    };
    // Valid indices are 0 to 2, so 3 is the first one out of range. Losing 10 of the last 64 bytes
    // spoils mip 0 and leaves mip 1 whole.
    const Case cases[] = {
        {"mip index equal to the mip count", path, 3, false},
        {"level cut short by the end of the file", cut, 0, false},
        {"level before the cut", cut, 1, true},
        {"missing file", (dir.Path() / "none.kavotex").string(), 0, false},
    };
    for (const Case& c : cases) {
        Inbox inbox;
        TextureStreamer streamer;
        streamer.RegisterTexture(7, c.file, inbox.Callback());
        streamer.RequestMip(7, c.mip, 1.0f);
        WaitAll(streamer.PumpFrame(4));
        // A failed load still calls back once, with the id and mip filled in, so the receiver can
        // tell which request failed.
        ASSERT_EQ(inbox.mips.size(), 1u) << c.name;
        const StreamedMip& mip = inbox.mips[0];
        EXPECT_EQ(mip.textureId, 7u) << c.name;
        EXPECT_EQ(mip.mipIndex, c.mip) << c.name;
        EXPECT_EQ(mip.success, c.ok) << c.name;
        EXPECT_EQ(mip.texels.empty(), !c.ok) << c.name;
    }
}

TEST_F(TextureStreamerTest, JobOwnsItsCopiesAndRegistrationOverwrites) {
    Inbox first;
    Inbox second;
    std::vector<std::shared_ptr<core::JobCounter>> counters;
    {
        TextureStreamer streamer;
        streamer.RegisterTexture(4, (dir.Path() / "none.kavotex").string(), first.Callback());
        streamer.RegisterTexture(4, path, second.Callback());  // replaces path and callback
        streamer.RequestMip(4, 2, 1.0f);
        // The counters are kept outside the block because they are the one way left to wait for
        // the job once the streamer is destroyed.
        counters = streamer.PumpFrame(4);
    }  // the streamer is gone before the job may have run
    WaitAll(counters);
    EXPECT_TRUE(first.mips.empty());
    ASSERT_EQ(second.mips.size(), 1u);
    EXPECT_EQ(second.mips[0].texels, std::vector<std::uint8_t>(4, 0xA2));
}

TEST_F(TextureStreamerTest, NothingStartsWhileTheJobSystemIsStoppedOrForZeroJobs) {
    TextureStreamer streamer;
    // An empty callback is enough here, since no job starts.
    streamer.RegisterTexture(1, path, {});
    streamer.RequestMip(1, 0, 1.0f);
    EXPECT_TRUE(streamer.PumpFrame(0).empty());
    core::JobSystem::Get().Stop();
    EXPECT_TRUE(streamer.PumpFrame(4).empty());
    // Neither pump consumed the request, so it can still start later.
    EXPECT_EQ(streamer.Pending().size(), 1u);
}

TEST(StreamedTextureLruTest, RecordsReplaceAndEvictLeastRecentUnderABudget) {
    StreamedTextureLru lru;
    EXPECT_TRUE(lru.Record(1, 4096).empty());
    EXPECT_TRUE(lru.Record(1, 4096).empty());  // the same texture again: replaced, not added
    EXPECT_EQ(lru.ResidentBytes(), 4096u);
    EXPECT_TRUE(lru.Record(2, 100).empty());
    EXPECT_TRUE(lru.Record(3, 100).empty());
    EXPECT_EQ(lru.ResidentBytes(), 4296u);  // budget 0: nothing evicted

    lru.budgetBytes = 250;
    // 2 becomes the most recent (order 2, 3, 1), so 1 goes.
    EXPECT_EQ(lru.Record(2, 100), (std::vector<std::uint32_t>{1}));
    // Evicting 1 left 200 bytes, and 50 more make 250: the limit is inclusive.
    EXPECT_TRUE(lru.Record(4, 50).empty());  // exactly the budget
    EXPECT_EQ(lru.ResidentBytes(), 250u);
    // The total reaches 1250, and evicting 3, 2 and 4, oldest first, gives 1150, 1050 and 1000.
    // That is still above 250, yet the entry just recorded stays.
    EXPECT_EQ(lru.Record(5, 1000), (std::vector<std::uint32_t>{3, 2, 4}));  // never itself
    EXPECT_EQ(lru.ResidentBytes(), 1000u);
    EXPECT_EQ(lru.Count(), 1u);
}

}  // namespace
}  // namespace kavo::rhi
