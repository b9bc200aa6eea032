// The virtual shadow atlas on a headless lavapipe device with the validation
// layer and its synchronization checks: creation on the path the device
// offers, a round of residency rebinds, and every fallback to one
// allocation, forced through the atlas's device-query seams.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/rhi/private/renderer_vulkan_objects.h"
#include "engine/rhi/private/shadows/virtual_shadow_map.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"
#include "engine/rhi/renderer.h"
#include "tests/common/log_capture.h"
#include "tests/common/validation_log.h"
#include "tests/rhi/sync_validated_device.h"

namespace kavo::test {
namespace {

using rhi::Renderer;
using rhi::VSMAtlasObjects;

// Logged by atlas creation when the sparse path succeeds. The 4096x4096 image holds four 2048x2048
// tiles, which is where the 2048 in the grid arithmetic further down comes from.
constexpr const char* kReadySparse = "VSM atlas ready (4096x4096 D32_SFLOAT, sparse residency, all 4 tiles bound)";
constexpr const char* kReadyMonolithic = "VSM atlas ready (4096x4096 D32_SFLOAT, monolithic bind)";

// What the seams report instead of the device.
std::uint32_t g_formatEntries = 0;
// One block size per requirement entry that FakeRequirements returns, so an empty vector stands
// for a driver that reports zero requirements.
std::vector<VkExtent3D> g_granularities;

VKAPI_ATTR void VKAPI_CALL FakeFormatProperties(VkPhysicalDevice, VkFormat, VkImageType, VkSampleCountFlagBits,
                                                VkImageUsageFlags, VkImageTiling, uint32_t* count,
                                                VkSparseImageFormatProperties* properties) {
    // Follows Vulkan's two-call pattern: a null array asks for the count alone, and a second call
    // with an array gets at most the caller's capacity, with the number written stored back in
    // count.
    if (properties == nullptr) {
        *count = g_formatEntries;
        return;
    }
    *count = std::min(*count, g_formatEntries);
    for (std::uint32_t i = 0; i < *count; ++i) {
        // The block size here is fixed at 128x128 whatever g_granularities holds, so a test can
        // tell whether the atlas took its granularity from this query or from the image
        // requirements.
        properties[i] = VkSparseImageFormatProperties{VK_IMAGE_ASPECT_DEPTH_BIT, {128, 128, 1}, 0};
    }
}

VKAPI_ATTR void VKAPI_CALL FakeRequirements(VkDevice, VkImage, uint32_t* count,
                                            VkSparseImageMemoryRequirements* requirements) {
    const auto entries = static_cast<std::uint32_t>(g_granularities.size());
    if (requirements == nullptr) {
        *count = entries;
        return;
    }
    *count = std::min(*count, entries);
    for (std::uint32_t i = 0; i < *count; ++i) {
        // Clears the whole structure first, so the mip tail fields read as zero instead of keeping
        // whatever the caller's array held.
        requirements[i] = VkSparseImageMemoryRequirements{};
        requirements[i].formatProperties.aspectMask = VK_IMAGE_ASPECT_DEPTH_BIT;
        requirements[i].formatProperties.imageGranularity = g_granularities[i];
    }
}

// The device's own answer with the depth aspect added: takes the sparse
// path on a device that lists a depth format's blocks under another aspect.
VKAPI_ATTR void VKAPI_CALL DeviceFormatPropertiesAsDepth(VkPhysicalDevice gpu, VkFormat format, VkImageType type,
                                                         VkSampleCountFlagBits samples, VkImageUsageFlags usage,
                                                         VkImageTiling tiling, uint32_t* count,
                                                         VkSparseImageFormatProperties* properties) {
    vkGetPhysicalDeviceSparseImageFormatProperties(gpu, format, type, samples, usage, tiling, count, properties);
    // On the count-only call properties is null and the loop never starts. On the second call
    // count already holds the number of entries the driver wrote, so nothing past them is touched.
    for (std::uint32_t i = 0; properties != nullptr && i < *count; ++i) {
        // The bit is added to the mask, not assigned, so the aspects the device did report stay
        // visible next to depth.
        properties[i].aspectMask |= VK_IMAGE_ASPECT_DEPTH_BIT;
    }
}

/// What the device reports for the atlas format.
struct DeviceSparseFormat {
    bool any = false;    // some sparse entry at all
    bool depth = false;  // the first entry is for the depth aspect
    // Stays zero when no entry was reported. A caller must check any before dividing by it.
    VkExtent3D granularity{0, 0, 0};
};

// The tests share one renderer and device, created once for the suite. Settings, query seams and
// the message baseline are therefore set again before each test, and the atlas is released after
// each.
class VSMAtlasTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_renderer = std::make_unique<Renderer>();
        s_renderer->device = CreateSyncValidatedDevice();
    }
    static void TearDownTestSuite() { s_renderer.reset(); }

    void SetUp() override {
        // A failure here returns before renderer is assigned. GoogleTest still runs TearDown in
        // that case, which is why TearDown checks the pointer for null.
        ASSERT_TRUE(s_renderer && s_renderer->device) << "no Vulkan device (is lavapipe installed?)";
        renderer = s_renderer.get();
        ASSERT_TRUE(renderer->device->IsSynchronizationValidationOn());
        // The device outlives a single test and its message count keeps growing, so the count at
        // the start is kept to judge only what this test adds.
        m_before = renderer->device->GetValidationMessageCount();
        renderer->settings = rhi::RendererSettings{};
        VSMAtlasObjects& atlas = renderer->vsm->Atlas();
        // The fallback test leaves its fakes installed in the shared atlas. Without these two
        // lines a later test would create its atlas from faked answers.
        atlas.getSparseFormatProperties = vkGetPhysicalDeviceSparseImageFormatProperties;
        atlas.getSparseRequirements = vkGetImageSparseMemoryRequirements;
    }
    void TearDown() override {
        if (renderer == nullptr) {
            return;
        }
        // Releases an atlas that a failed assertion may have left behind, and does it before the
        // message check so that complaints about the release itself count against this test. After
        // a test that already released its atlas this is a harmless second call.
        renderer->DestroyVSMAtlas();
        renderer->device->WaitIdle();
        ExpectDeviceValidationClean(*renderer->device, m_before);
    }

    // Asks the driver directly, bypassing the atlas and its seams, so the expectations built on
    // the answer do not depend on the code under test.
    [[nodiscard]] DeviceSparseFormat DeviceFormat() const {
        DeviceSparseFormat format;
        if (!renderer->device->GetCaps().sparseImages) {
            return format;
        }
        std::uint32_t count = 0;
        const VkImageUsageFlags usage = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT;
        vkGetPhysicalDeviceSparseImageFormatProperties(renderer->device->GetPhysicalDevice(), VK_FORMAT_D32_SFLOAT,
                                                       VK_IMAGE_TYPE_2D, VK_SAMPLE_COUNT_1_BIT, usage,
                                                       VK_IMAGE_TILING_OPTIMAL, &count, nullptr);
        // Sized from the first call. The second call takes count as the capacity and overwrites it
        // with the number of entries written.
        std::vector<VkSparseImageFormatProperties> properties(count);
        vkGetPhysicalDeviceSparseImageFormatProperties(renderer->device->GetPhysicalDevice(), VK_FORMAT_D32_SFLOAT,
                                                       VK_IMAGE_TYPE_2D, VK_SAMPLE_COUNT_1_BIT, usage,
                                                       VK_IMAGE_TILING_OPTIMAL, &count, properties.data());
        if (count > 0) {
            format.any = true;
            // Only the first entry decides. A depth entry listed later would leave depth false,
            // and the test then expects the monolithic path.
            format.depth = (properties[0].aspectMask & VK_IMAGE_ASPECT_DEPTH_BIT) != 0;
            format.granularity = properties[0].imageGranularity;
        }
        return format;
    }

    static std::size_t CountContaining(const LogCapture& log, const std::string& fragment) {
        return static_cast<std::size_t>(std::count_if(log.Lines().begin(), log.Lines().end(),
                                                      [&](const LogCapture::Line& l) {
                                                          return l.message.find(fragment) != std::string::npos;
                                                      }));
    }

    static std::uint32_t BoundPages(const VSMAtlasObjects& atlas, std::uint32_t level) {
        std::uint32_t bound = 0;
        // Scans the full array capacity, not just pagesPerLevel, so a page left bound beyond the
        // grid would show up in the count. A page counts only if it is both flagged resident and
        // backed by memory.
        for (std::uint32_t page = 0; page < rhi::kVSMMaxPagesPerTile; ++page) {
            bound += atlas.resident[level][page] && atlas.pages[level][page] != VK_NULL_HANDLE ? 1 : 0;
        }
        return bound;
    }

    Renderer* renderer = nullptr;

private:
    static inline std::unique_ptr<Renderer> s_renderer;
    std::uint32_t m_before = 0;
};

// The device's own path first; then, on a sparse atlas (the device's, or
// the device's blocks taken for the depth aspect where it lists them under
// another), a round of rebinds.
TEST_F(VSMAtlasTest, CreatesOnTheDevicePathAndRebindsOnlyOnAChange) {
    // Read before the atlas exists, since it decides which of the two creation paths the checks
    // below expect.
    const DeviceSparseFormat format = DeviceFormat();
    LogCapture log;
    ASSERT_TRUE(renderer->CreateVSMAtlas());
    const VSMAtlasObjects& atlas = renderer->vsm->Atlas();
    ASSERT_NE(atlas.image, VK_NULL_HANDLE);
    EXPECT_NE(atlas.view, VK_NULL_HANDLE);
    EXPECT_NE(atlas.sampler, VK_NULL_HANDLE);
    // The renderer keeps its own copy of the view and sampler in environmentImages. Creation has
    // to fill it, and the release at the end of the test has to clear it.
    EXPECT_EQ(renderer->vk->environmentImages.vsmAtlas.view, atlas.view);
    EXPECT_EQ(renderer->vk->environmentImages.vsmAtlas.sampler, atlas.sampler);
    EXPECT_EQ(atlas.sparseActive, format.depth);
    if (!format.depth) {
        EXPECT_TRUE(log.Has(kReadyMonolithic));
        EXPECT_NE(atlas.monolithicMemory, VK_NULL_HANDLE);
        // A device with sparse residency but no depth blocks says why.
        EXPECT_EQ(log.Has("Sparse VSM: D32_SFLOAT has no sparse residency on this device; falling back to "
                          "monolithic bind"),
                  renderer->device->GetCaps().sparseImages);
        if (!format.any) {
            return;  // no sparse blocks at all: nothing to rebind
        }
        // The query seam is consulted during creation, so the monolithic atlas is released and a
        // new one created with the replacement in place. The requirements seam still asks the
        // device. The log is cleared so that the sparse lines checked below can only come from the
        // second creation.
        renderer->DestroyVSMAtlas();
        renderer->vsm->Atlas().getSparseFormatProperties = DeviceFormatPropertiesAsDepth;
        log.Clear();
        ASSERT_TRUE(renderer->CreateVSMAtlas());
        ASSERT_TRUE(atlas.sparseActive);
    }
    const std::optional<VkExtent3D> granularity = format.granularity;
    // Blocks along each side of a 2048-texel tile. With 128x128 blocks this gives 16 by 16, so 256
    // pages of 128 * 128 * 4 = 65536 bytes, or 16 MB per tile and 64 MB for the atlas.
    const std::uint32_t gw = 2048 / granularity->width;
    const std::uint32_t gh = 2048 / granularity->height;
    const std::uint32_t pages = gw * gh;
    const std::uint64_t bytes = std::uint64_t{granularity->width} * granularity->height * 4;
    ASSERT_TRUE(log.Has(fmt::format("Sparse VSM: granularity {}x{}, {} pages per tile ({}x{} grid), {} bytes/page",
                                    granularity->width, granularity->height, pages, gw, gh, bytes)));
    EXPECT_TRUE(log.Has(kReadySparse));
    EXPECT_TRUE(atlas.sparseActive);
    EXPECT_EQ(atlas.monolithicMemory, VK_NULL_HANDLE);
    EXPECT_EQ(atlas.pagesPerLevel, pages);
    // Sparse creation writes the real page count into the user setting. On the fallback path the
    // setting must keep its value, which the other test checks.
    EXPECT_EQ(renderer->settings.vsmMaxPages, pages);
    EXPECT_EQ(atlas.residentBytes, bytes * pages * 4);
    for (std::uint32_t level = 0; level < 4; ++level) {
        EXPECT_EQ(BoundPages(atlas, level), pages) << level;
    }

    // Each step: a setting, then the rebind's log line (empty: none at all).
    const std::uint64_t mb = (bytes * pages) >> 20;  // one level's pages
    // Steps run in order on one atlas, each starting from the residency the last one left. An
    // empty line is right only because the step before asked for the same residency.
    struct Step {
        const char* name;
        float maxDistance;
        std::uint32_t maxTiles;
        std::uint32_t maxPages;
        std::string line;
        std::array<std::uint32_t, 4> bound;
    };
    // A 2048x2048 tile of 4-byte texels is exactly 16 MB, so multiplying mb by a number of levels
    // loses nothing. Six single pages need their own shift: with 64 KB pages 6 * 65536 bytes
    // rounds down to 0 MB. A page cap of 0 means no pages, not no limit.
    const std::vector<Step> steps = {
        {"max distance 60", 60.0f, 4, pages,
         fmt::format("VSM residency rebind: bound={}/{} pages ({} MB resident, max {} pages/tile, max 4 tiles, max "
                     "dist 60.0 m)",
                     3 * pages, 4 * pages, 3 * mb, pages),
         {pages, pages, pages, 0}},
        {"unchanged", 60.0f, 4, pages, "", {pages, pages, pages, 0}},
        {"max distance 1000", 1000.0f, 4, pages,
         fmt::format("VSM residency rebind: bound={}/{} pages ({} MB resident, max {} pages/tile, max 4 tiles, max "
                     "dist 1000.0 m)",
                     4 * pages, 4 * pages, 4 * mb, pages),
         {pages, pages, pages, pages}},
        {"max tiles set to its value", 1000.0f, 4, pages, "", {pages, pages, pages, pages}},
        {"max tiles 2, max pages 3", 1000.0f, 2, 3,
         fmt::format("VSM residency rebind: bound=6/{} pages ({} MB resident, max 3 pages/tile, max 2 tiles, max dist "
                     "1000.0 m)",
                     4 * pages, (6 * bytes) >> 20),
         {3, 3, 0, 0}},
        {"max pages 0", 1000.0f, 4, 0,
         fmt::format("VSM residency rebind: bound=0/{} pages (0 MB resident, max 0 pages/tile, max 4 tiles, max dist "
                     "1000.0 m)",
                     4 * pages),
         {0, 0, 0, 0}},
        {"all back", 1000.0f, 4, pages,
         fmt::format("VSM residency rebind: bound={}/{} pages ({} MB resident, max {} pages/tile, max 4 tiles, max "
                     "dist 1000.0 m)",
                     4 * pages, 4 * pages, 4 * mb, pages),
         {pages, pages, pages, pages}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        log.Clear();
        renderer->settings.vsmMaxDistance = step.maxDistance;
        renderer->settings.vsmMaxTiles = step.maxTiles;
        renderer->settings.vsmMaxPages = step.maxPages;
        renderer->RebindVSMResidency();
        if (step.line.empty()) {
            EXPECT_EQ(CountContaining(log, "VSM residency rebind"), 0u);
        } else {
            EXPECT_TRUE(log.Has(step.line));
            // Has alone would accept a repeated rebind, so the count also demands exactly one line
            // for the step.
            EXPECT_EQ(CountContaining(log, "VSM residency rebind"), 1u);
        }
        std::uint64_t resident = 0;
        for (std::uint32_t level = 0; level < 4; ++level) {
            EXPECT_EQ(BoundPages(atlas, level), step.bound[level]) << level;
            resident += step.bound[level] * bytes;
        }
        // The byte total is compared with a sum rebuilt from the expected pages per level, so an
        // accounting slip shows even when the right pages are bound.
        EXPECT_EQ(atlas.residentBytes, resident);
    }

    renderer->DestroyVSMAtlas();
    // The reference taken after the first creation is still usable: releasing the atlas resets the
    // object's contents but leaves the object in place.
    EXPECT_EQ(atlas.image, VK_NULL_HANDLE);
    EXPECT_EQ(atlas.view, VK_NULL_HANDLE);
    EXPECT_EQ(atlas.sampler, VK_NULL_HANDLE);
    EXPECT_FALSE(atlas.sparseActive);
    EXPECT_EQ(atlas.pagesPerLevel, 0u);
    EXPECT_EQ(atlas.bytesPerPage, 0u);
    EXPECT_EQ(atlas.residentBytes, 0u);
    EXPECT_EQ(atlas.gridWidth + atlas.gridHeight + atlas.granularityWidth + atlas.granularityHeight, 0u);
    for (std::uint32_t level = 0; level < 4; ++level) {
        EXPECT_EQ(BoundPages(atlas, level), 0u);
    }
    EXPECT_EQ(renderer->vk->environmentImages.vsmAtlas.view, VK_NULL_HANDLE);
    // A second release finds nothing to do.
    renderer->DestroyVSMAtlas();
}

// Every way out of the sparse path ends in one allocation: the reason at
// error level, then the monolithic ready line; residency caps do nothing.
TEST_F(VSMAtlasTest, FallbacksBindOneAllocation) {
    if (!renderer->device->GetCaps().sparseImages) {
        // The seams sit behind the device's sparse support.
        LogCapture log;
        // The fake claims a depth entry, so a creation that asked it would have something to act
        // on. The missing \"Sparse VSM\" lines show that without device support the sparse path is
        // not entered.
        renderer->vsm->Atlas().getSparseFormatProperties = FakeFormatProperties;
        g_formatEntries = 1;
        ASSERT_TRUE(renderer->CreateVSMAtlas());
        EXPECT_TRUE(log.Has(kReadyMonolithic));
        EXPECT_FALSE(log.Contains("Sparse VSM"));
        return;
    }
    struct Case {
        const char* name;
        std::uint32_t formatEntries;
        std::vector<VkExtent3D> granularities;
        std::string error;
    };
    // Each case gets past the checks of the ones before it and stops at the next. 2048 / 48 leaves
    // a remainder of 32, so the blocks cannot tile evenly. 64 does divide 2048, but 32 * 32 = 1024
    // pages exceed the fixed array of 256.
    const std::vector<Case> cases = {
        {"format without sparse support", 0, {{128, 128, 1}},
         "Sparse VSM: D32_SFLOAT has no sparse residency on this device; falling back to monolithic bind"},
        {"no requirements", 1, {},
         "Sparse VSM: vkGetImageSparseMemoryRequirements returned 0; falling back to monolithic bind"},
        {"48 x 48", 1, {{48, 48, 1}},
         "Sparse VSM: granularity 48x48 does not divide tile size 2048; falling back to monolithic bind"},
        {"64 x 64", 1, {{64, 64, 1}}, "Sparse VSM: pages per tile 1024 exceeds kVSMMaxPagesPerTile 256"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VSMAtlasObjects& atlas = renderer->vsm->Atlas();
        // The seams have plain Vulkan signatures with no room for user data, so the case reaches
        // the fakes through globals, which must be set before creation.
        g_formatEntries = c.formatEntries;
        g_granularities = c.granularities;
        atlas.getSparseFormatProperties = FakeFormatProperties;
        atlas.getSparseRequirements = FakeRequirements;
        renderer->settings.vsmMaxPages = 256;
        LogCapture log;
        ASSERT_TRUE(renderer->CreateVSMAtlas());
        // The line count serves as \"not found\". If the reason is missing, errorAt cannot be
        // below readyAt and the first check fails; if the ready line is missing, the second one
        // does.
        std::size_t errorAt = log.Lines().size();
        std::size_t readyAt = log.Lines().size();
        for (std::size_t i = 0; i < log.Lines().size(); ++i) {
            const LogCapture::Line& line = log.Lines()[i];
            if (line.message == c.error && line.level == core::LogLevel::Error) {
                errorAt = std::min(errorAt, i);
            }
            if (line.message == kReadyMonolithic) {
                readyAt = i;
            }
        }
        EXPECT_LT(errorAt, readyAt) << "the reason, then the ready line";
        EXPECT_LT(readyAt, log.Lines().size());
        // The format fake always offers 128x128 blocks, so this line would appear if creation had
        // sized its grid from the format entry instead of the requirements.
        EXPECT_FALSE(log.Contains("Sparse VSM: granularity 128"));
        EXPECT_FALSE(atlas.sparseActive);
        EXPECT_NE(atlas.image, VK_NULL_HANDLE);
        EXPECT_NE(atlas.monolithicMemory, VK_NULL_HANDLE);
        EXPECT_NE(atlas.view, VK_NULL_HANDLE);
        EXPECT_EQ(atlas.pagesPerLevel, 0u);
        EXPECT_EQ(renderer->settings.vsmMaxPages, 256u);

        // Eviction is unavailable: the caps change nothing and log nothing.
        renderer->settings.vsmMaxDistance = 60.0f;
        renderer->RebindVSMResidency();
        EXPECT_FALSE(log.Contains("VSM residency rebind"));
        // Released inside the loop so that the next case creates its atlas from nothing, with the
        // distance put back below so that the 60 does not carry over.
        renderer->DestroyVSMAtlas();
        renderer->settings.vsmMaxDistance = 1000.0f;
    }
}

}  // namespace
}  // namespace kavo::test
