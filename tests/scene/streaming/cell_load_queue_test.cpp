/*
 * Checks how cell load requests are keyed, queued, processed and cached. Requests enter either by
 * being pushed straight into the queue's fifo, which Drain empties through a processor, or by
 * Submit, which merges requests of equal key into pending jobs. A drained request is answered from
 * the cache or by the processor, and its completion callback receives the result. The cache part
 * checks the byte budget and the recency list, whose front is the most recently used key.
 */
#include "engine/scene/streaming/cell_load_queue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/hashing/sha256.h"

namespace kavo::scene {
namespace {

// Lets the tests build the expected key from its plain text, independently of MakeCellLoadKey.
std::string HexOf(const std::string& text) {
    return core::Sha256ToHex(core::Sha256(text.data(), text.size()));
}

// Options and flag are left at their defaults, which the first key test expects to appear as an
// empty field and 0.
CellLoadRequest MakeRequest(std::string path, std::vector<std::uint8_t> bytes, std::string tag = "CellStreamer v1") {
    CellLoadRequest request;
    request.path = std::move(path);
    request.bytes = std::move(bytes);
    request.tag = std::move(tag);
    return request;
}

// Processes by reversing the bytes; counts its calls.
struct Reverser {
    // A pointer, because the call operator is const and the processor may be copied: copies still
    // add to the one counter owned by the test, which must outlive the drain.
    int* calls;
    CellLoadResult operator()(const CellLoadRequest& request) const {
        ++*calls;
        CellLoadResult result;
        // Reversed output can't be mistaken for the input: {1, 2, 3} becomes {3, 2, 1}.
        result.bytes.assign(request.bytes.rbegin(), request.bytes.rend());
        result.ok = true;
        // Both this key and the cache flag are deliberately false information; the cache test
        // expects the queue to replace them before delivery.
        result.key = "overwritten";
        result.fromCache = true;
        return result;
    }
};

// The hashed text is flag, tag, options and the hex hash of the bytes, joined by '|'. Leaving the
// path out lets cells with equal content share one result.
TEST(CellLoadKeyTest, KeyHashesSettingsAndContentHashButNotPath) {
    const std::string emptyHash = HexOf("");
    const std::string expected = HexOf("0|CellStreamer v1||" + emptyHash);
    EXPECT_EQ(MakeCellLoadKey(MakeRequest("a/cell_0_0.json", {})), expected);
    EXPECT_EQ(MakeCellLoadKey(MakeRequest("b/cell_9_9.json", {})), expected);

    // Sets the fields away from their defaults, giving the text "1|T|o|" followed by the content
    // hash, so a swapped or dropped field changes the key.
    CellLoadRequest varied = MakeRequest("x", {1, 2, 3}, "T");
    varied.options = "o";
    varied.flag = true;
    const std::vector<std::uint8_t> bytes{1, 2, 3};
    EXPECT_EQ(MakeCellLoadKey(varied), HexOf("1|T|o|" + core::Sha256ToHex(core::Sha256(bytes.data(), bytes.size()))));
    // SHA-256 yields 32 bytes, written as two hex digits each.
    EXPECT_EQ(MakeCellLoadKey(varied).size(), 64u);
}

TEST(CellLoadQueueTest, RequestsDifferingOnlyInPathAreAnsweredFromTheCache) {
    CellLoadCache cache;
    CellLoadQueue queue(&cache);
    int calls = 0;
    std::vector<CellLoadResult> seen;
    for (const char* path : {"first", "second"}) {
        CellLoadRequest request = MakeRequest(path, {1, 2, 3});
        request.completion = [&seen](const CellLoadResult& r) { seen.push_back(r); };
        // Pushing into the fifo keeps both requests; Submit would merge them because their keys
        // are equal.
        queue.fifo.push_back(std::move(request));
    }
    // The return value counts answered requests, including the one that never reached the
    // processor. Both are answered in one call, so the first result must be stored before the
    // second request is looked up.
    EXPECT_EQ(queue.Drain(Reverser{&calls}, 4), 2u);
    EXPECT_EQ(calls, 1);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_FALSE(seen[0].fromCache);
    EXPECT_TRUE(seen[1].fromCache);
    for (const CellLoadResult& r : seen) {
        EXPECT_TRUE(r.ok);
        // The empty path is harmless here, since the path isn't part of the key.
        EXPECT_EQ(r.key, MakeCellLoadKey(MakeRequest("", {1, 2, 3})));
        EXPECT_EQ(r.bytes, (std::vector<std::uint8_t>{3, 2, 1}));
    }
    // Two requests split into one processed and one served from the cache, and both count as
    // succeeded. Submitted counts them although Submit was never called.
    EXPECT_EQ(queue.Submitted(), 2u);
    EXPECT_EQ(queue.Processed(), 1u);
    EXPECT_EQ(queue.ServedFromCache(), 1u);
    EXPECT_EQ(queue.Succeeded(), 2u);
    EXPECT_EQ(queue.Failed(), 0u);
    EXPECT_EQ(cache.Hits(), 1u);
    EXPECT_EQ(cache.Misses(), 1u);
}

TEST(CellLoadQueueTest, DrainTakesAtMostMaxInFifoOrder) {
    // With no cache, the queue must work on a null pointer.
    CellLoadQueue queue(nullptr);
    std::vector<std::string> completed;
    for (int i = 0; i < 7; ++i) {
        CellLoadRequest request = MakeRequest("p" + std::to_string(i), {static_cast<std::uint8_t>(i)});
        // The index is captured by value because the callback runs after the loop has ended.
        request.completion = [&completed, i](const CellLoadResult&) { completed.push_back("p" + std::to_string(i)); };
        queue.fifo.push_back(std::move(request));
    }
    int calls = 0;
    // A limit of zero takes nothing, so the next call still starts at "p0".
    EXPECT_EQ(queue.Drain(Reverser{&calls}, 0), 0u);
    EXPECT_EQ(queue.Drain(Reverser{&calls}, 4), 4u);
    EXPECT_EQ(completed, (std::vector<std::string>{"p0", "p1", "p2", "p3"}));
    ASSERT_EQ(queue.fifo.size(), 3u);
    EXPECT_EQ(queue.fifo.front().path, "p4");
}

TEST(CellLoadQueueTest, FailedOrMissingProcessorIsDeliveredNotCached) {
    CellLoadCache cache;
    CellLoadQueue queue(&cache);
    int delivered = 0;
    CellLoadRequest request = MakeRequest("p", {5});
    request.completion = [&delivered](const CellLoadResult& r) {
        ++delivered;
        EXPECT_FALSE(r.ok);
    };
    // The same request goes in twice: had the first failure been cached, the second would be
    // answered from there and Processed would stay at 1.
    queue.fifo.push_back(request);
    queue.fifo.push_back(request);
    // An empty processor yields a failed result that is still delivered and counted as processed.
    EXPECT_EQ(queue.Drain(CellLoadProcessor{}, 1), 1u);
    EXPECT_EQ(queue.Drain([](const CellLoadRequest&) { return CellLoadResult{{}, {}, false, false, "bad"}; }, 1), 1u);
    EXPECT_EQ(delivered, 2);
    EXPECT_EQ(queue.Failed(), 2u);
    EXPECT_EQ(queue.Processed(), 2u);
    EXPECT_TRUE(cache.Recency().empty());
}

TEST(CellLoadQueueTest, SubmitMergesPendingJobsOfOneKey) {
    CellLoadQueue queue(nullptr);
    const std::string first = queue.Submit(MakeRequest("a", {1}));
    EXPECT_EQ(queue.Submit(MakeRequest("b", {1})), first);
    queue.Submit(MakeRequest("c", {2}));
    // Merged requests still count as submitted: three calls, but two jobs.
    EXPECT_EQ(queue.Submitted(), 3u);
    ASSERT_EQ(queue.PendingJobs().size(), 2u);
    // The job keeps the path of the request that created it.
    EXPECT_EQ(queue.PendingJobs()[0].request.path, "a");
}

TEST(CellLoadCacheTest, TrimEvictsLeastRecentButNeverTheMostRecent) {
    CellLoadCache cache;
    cache.budgetBytes = 4;
    // 10 bytes exceed the budget of 4, yet the entry stays because it is the most recent one.
    cache.Put("big", std::vector<std::uint8_t>(10, 0));  // larger than the budget alone
    ASSERT_NE(cache.Find("big"), nullptr);
    EXPECT_EQ(cache.TotalBytes(), 10u);

    cache.budgetBytes = 5;
    // 10 + 2 = 12 exceeds 5, so "big" goes and 2 bytes remain; "b" then brings the total to 4,
    // which fits.
    cache.Put("a", {1, 1});  // evicts "big"
    cache.Put("b", {2, 2});
    cache.Touch("a");        // "b" is now the oldest
    cache.Put("c", {3, 3});  // 6 > 5: evicts "b"
    EXPECT_EQ(cache.Find("big"), nullptr);
    EXPECT_EQ(cache.Find("b"), nullptr);
    EXPECT_EQ(cache.Recency(), (std::list<std::string>{"c", "a"}));
    EXPECT_EQ(cache.TotalBytes(), 4u);

    // The old 2 bytes are taken off before the new one is added: 4 - 2 + 1 = 3.
    cache.Put("a", {9});  // replaced and most recent
    EXPECT_EQ(cache.Recency(), (std::list<std::string>{"a", "c"}));
    EXPECT_EQ(cache.TotalBytes(), 3u);
    EXPECT_EQ(cache.Find("a")->bytes, (std::vector<std::uint8_t>{9}));
    // Erasing an unknown key changes nothing; erasing "c" then leaves 3 - 2 = 1 byte.
    cache.Erase("missing");
    cache.Erase("c");
    EXPECT_EQ(cache.TotalBytes(), 1u);
    EXPECT_EQ(cache.Recency(), (std::list<std::string>{"a"}));
}

}  // namespace
}  // namespace kavo::scene
