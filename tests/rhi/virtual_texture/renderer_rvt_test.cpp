// The runtime virtual texture on a device: start-up, pages made resident by
// feedback and rendered into the atlas, eviction clearing the page table,
// the seven commands, the statistics cadence, the feedback target following
// the render size, and the test landscape with its terrain pass.

#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/console/console_system.h"
#include "engine/core/ecs/world.h"
#include "engine/rhi/camera_projection.h"
#include "engine/rhi/private/terrain/terrain_renderer.h"
#include "engine/rhi/private/virtual_texture/runtime_virtual_texture.h"
#include "engine/rhi/private/virtual_texture/rvt_feedback_decode.h"
#include "engine/rhi/private/virtual_texture/rvt_gpu_helpers.h"
#include "engine/rhi/private/vulkan/commands/one_time_submit.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"
#include "engine/rhi/renderer.h"
#include "tests/common/log_capture.h"
#include "tests/rhi/hdr_readback.h"
#include "tests/rhi/windowed_renderer.h"

namespace kavo::test {
namespace {

using rhi::Renderer;

class RendererRVTFixture : public WindowedRendererTest {
protected:
    void TearDown() override {
        if (renderer) {
            renderer->sceneWorld = nullptr;  // the test's world goes first
        }
        WindowedRendererTest::TearDown();
    }

    rhi::VirtualTextureSystem& Cache() { return renderer->rvt->Cache(); }
    std::uint32_t Entry(std::uint32_t x, std::uint32_t y) { return renderer->rvt->PageEntries()[x + 256 * y]; }

    /// The RGBA8 texels of a square block of the atlas (rows top first).
    std::vector<std::uint8_t> ReadAtlasBlock(std::uint32_t x, std::uint32_t y, std::uint32_t side) {
        rhi::vulkan::VulkanDevice& device = *renderer->device;
        rhi::MappedHostBuffer buffer =
            rhi::CreateMappedHostBuffer(device, VkDeviceSize{side} * side * 4, VK_BUFFER_USAGE_TRANSFER_DST_BIT);
        std::vector<std::uint8_t> out;
        if (buffer.mapped == nullptr) {
            return out;
        }
        {
            rhi::vulkan::OneTimeSubmit once(device);
            const VkImage atlas = renderer->rvt->AtlasImage();
            rhi::RecordColorImageBarrier(once.Get(), atlas, VK_IMAGE_LAYOUT_GENERAL,
                                         VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_ACCESS_SHADER_WRITE_BIT,
                                         VK_ACCESS_TRANSFER_READ_BIT, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT,
                                         VK_PIPELINE_STAGE_TRANSFER_BIT);
            VkBufferImageCopy region{};
            region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
            region.imageOffset = {static_cast<std::int32_t>(x), static_cast<std::int32_t>(y), 0};
            region.imageExtent = {side, side, 1};
            vkCmdCopyImageToBuffer(once.Get(), atlas, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, buffer.buffer, 1,
                                   &region);
            rhi::RecordColorImageBarrier(once.Get(), atlas, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                                         VK_IMAGE_LAYOUT_GENERAL, VK_ACCESS_TRANSFER_READ_BIT,
                                         VK_ACCESS_SHADER_WRITE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT,
                                         VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT);
            VkMemoryBarrier toHost{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
            toHost.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
            toHost.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
            vkCmdPipelineBarrier(once.Get(), VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 1, &toHost,
                                 0, nullptr, 0, nullptr);
            once.SubmitAndWait();
        }
        const auto* bytes = static_cast<const std::uint8_t*>(buffer.mapped);
        out.assign(bytes, bytes + VkDeviceSize{side} * side * 4);
        rhi::DestroyMappedHostBuffer(device.GetDevice(), buffer);
        return out;
    }

    /// Expects every texel of the block to hold the terrain material where
    /// no landscape is built: the white texture stands in for the splat map,
    /// so the four layers weigh the same, (grass + dirt + rock + snow) / 4 =
    /// (0.475, 0.4975, 0.395), opaque.
    void ExpectUniformMaterial(std::uint32_t slotColumn, std::uint32_t slotRow) {
        const std::vector<std::uint8_t> block = ReadAtlasBlock(slotColumn * 128, slotRow * 128, 128);
        ASSERT_EQ(block.size(), 128u * 128u * 4u);
        const int expected[4] = {121, 127, 101, 255};
        for (std::size_t texel = 0; texel < 128u * 128u; ++texel) {
            for (int c = 0; c < 4; ++c) {
                ASSERT_NEAR(block[texel * 4 + c], expected[c], 1) << "texel " << texel << " channel " << c;
            }
        }
    }

    /// Frames looking down at the test landscape from above its near edge.
    void RunTerrainFrames(int count) {
        RunTerrainFrames(count, glm::vec3(128.0f, 30.0f, -10.0f), glm::vec3(128.0f, 0.0f, 40.0f));
    }
    /// Frames from the engine's default camera: 10 m up, 15 m before the
    /// landscape's corner, looking along it 0.3 rad down.
    void RunDefaultCameraFrames(int count) {
        const glm::vec3 eye(0.0f, 10.0f, -15.0f);
        RunTerrainFrames(count, eye, eye + glm::vec3(0.0f, -std::sin(0.3f), std::cos(0.3f)));
    }
    void RunTerrainFrames(int count, const glm::vec3& eye, const glm::vec3& target) {
        const glm::mat4 viewProj =
            rhi::MakeCameraProjection(60.0f, static_cast<float>(windowWidth), static_cast<float>(windowHeight)) *
            glm::lookAtLH(eye, target, glm::vec3(0.0f, 1.0f, 0.0f));
        for (int frame = 0; frame < count; ++frame) {
            renderer->BeginFrame();
            ASSERT_TRUE(renderer->IsFrameBegun());
            renderer->DrawScene(world, viewProj, eye, EntityID{});
            renderer->EndFrame();
        }
    }

    core::World world;
};

// The suite's tests share one started renderer; its page cache, page table
// and feedback read-backs start empty again with the temporal histories.
class RendererRVTTest : public RendererRVTFixture {
protected:
    void SetUp() override {
        shareRendererInSuite = true;
        RendererRVTFixture::SetUp();
    }
};

// What the start-up itself does, on a renderer of the test's own.
class RendererRVTStartTest : public RendererRVTFixture {};

TEST_F(RendererRVTStartTest, StartUpMakesTheAtlasSamplerSideFeedbackAndTerrainPipeline) {
    LogCapture log;
    ASSERT_TRUE(InitializeRenderer());
    for (const char* line : {"RVTContext initialized: pageTable 256x256, atlas 4096x4096 (1024 slots of 128px)",
                             "VirtualTextureSystem initialized: page=128px, cache=1024 slots, budget=256MB",
                             "RVT GPU atlas ready (4096^2 RGBA8 = 64 MB, 1024 slots).",
                             "RVT sampler side ready (atlas sampler + page-table 256^2 RGBA8 = 256 KB).",
                             "RVT feedback ready (96x64 RGBA8 = 24 KB image + 2-deep staging ring).",
                             "Terrain pipeline created (RVT feedback active)"}) {
        EXPECT_TRUE(log.Has(line)) << line;
    }
    EXPECT_EQ(Cache().freeSlots.size(), 1024u);
    EXPECT_EQ(renderer->rvt->PageEntries().size(), 65536u);
    EXPECT_TRUE(renderer->settings.rvtPageTableDirty);

    // The feedback target grows with the render size and never shrinks
    // (made here at half the window, then resized by the render scale).
    core::ConsoleSystem& console = core::ConsoleSystem::Get();
    renderer->DestroyRVTFeedback();
    EXPECT_EQ(console.Execute("r.renderScale 0.5"), "r.renderScale = 0.500000");
    ASSERT_TRUE(renderer->CreateRVTFeedback());
    const struct {
        const char* line;
        std::uint32_t feedbackWidth, feedbackHeight;
    } steps[] = {{"r.renderScale 0.5", 48, 32}, {"r.renderScale 1", 96, 64}, {"r.renderScale 0.25", 96, 64}};
    for (const auto& step : steps) {
        (void)console.Execute(step.line);
        EXPECT_EQ(renderer->rvt->FeedbackExtent().width, step.feedbackWidth) << step.line;
        EXPECT_EQ(renderer->rvt->FeedbackExtent().height, step.feedbackHeight) << step.line;
    }
}

// Feedback naming page (3, 5) three times requests it once: slot 0, entry
// 0xFF000000 and the atlas block filled with the terrain material.
// The 33rd page lands in slot 32, column 0 of row 1. Words that are not
// valid change nothing, not even the stamp.
TEST_F(RendererRVTTest, FeedbackMakesPagesResidentAndRendersTheirMaterial) {
    ASSERT_TRUE(InitializeRenderer());
    const std::uint32_t page35 = rhi::EncodeRVTFeedbackWord(3, 5, 0, 0);
    const std::uint32_t words[] = {0, page35, 0x00FFFFFFu, page35, page35};
    renderer->ProcessRVTFeedback(words, 5, 7);
    EXPECT_EQ(Cache().residentCount, 1u);
    EXPECT_EQ(Cache().stamp, 7u);
    EXPECT_EQ(Entry(3, 5), 0xFF000000u);
    EXPECT_TRUE(renderer->settings.rvtPageTableDirty);
    ExpectUniformMaterial(0, 0);

    std::vector<std::uint32_t> more;
    for (std::uint32_t x = 10; x < 42; ++x) {
        more.push_back(rhi::EncodeRVTFeedbackWord(x, 200, 0, 0));
    }
    renderer->ProcessRVTFeedback(more.data(), static_cast<int>(more.size()), 1);
    EXPECT_EQ(Cache().residentCount, 33u);
    EXPECT_EQ(Entry(41, 200), 0xFF000100u);
    EXPECT_EQ(Entry(40, 200), 0xFF00001Fu);
    ExpectUniformMaterial(0, 1);

    const std::uint32_t invalid[] = {0, 0x00FFFFFFu, 0x00123456u};
    renderer->ProcessRVTFeedback(invalid, 3, 99);
    renderer->ProcessRVTFeedback(nullptr, 3, 99);
    renderer->ProcessRVTFeedback(more.data(), 0, 99);
    EXPECT_EQ(Cache().stamp, 1u);
    EXPECT_EQ(Cache().residentCount, 33u);
}

// A full cache fed with one stamp evicts slot 0's page; that page's entry is
// cleared (it would otherwise show the new page's texels) and the new page
// maps slot 0. Only the page table is looked at: page renders are skipped.
TEST_F(RendererRVTTest, EvictionClearsTheEvictedPagesEntry) {
    ASSERT_TRUE(InitializeRenderer());
    const bool gpuReady = renderer->rvt->GpuReady();
    renderer->rvt->SetGpuReady(false);
    std::vector<std::uint32_t> words;
    for (std::uint32_t i = 0; i < 1024; ++i) {
        words.push_back(rhi::EncodeRVTFeedbackWord(i % 256, i / 256, 0, 0));
    }
    renderer->ProcessRVTFeedback(words.data(), 1024, 0);
    ASSERT_EQ(Cache().residentCount, 1024u);
    EXPECT_EQ(Entry(0, 0), 0xFF000000u);
    renderer->settings.rvtPageTableDirty = false;
    const std::uint32_t fresh = rhi::EncodeRVTFeedbackWord(9, 250, 0, 0);
    renderer->ProcessRVTFeedback(&fresh, 1, 1024);
    EXPECT_EQ(Entry(0, 0), 0u);
    EXPECT_EQ(Entry(9, 250), 0xFF000000u);
    EXPECT_EQ(Entry(1, 0), 0xFF000001u);
    EXPECT_EQ(Cache().residentCount, 1024u);
    EXPECT_TRUE(renderer->settings.rvtPageTableDirty);
    renderer->rvt->SetGpuReady(gpuReady);  // the suite's next test renders its pages
}

TEST_F(RendererRVTTest, CommandsReplyAndActOnTheCache) {
    ASSERT_TRUE(InitializeRenderer());
    core::ConsoleSystem& console = core::ConsoleSystem::Get();
    const struct {
        const char* line;
        const char* reply;
    } cases[] = {
        {"r.rvt.stats", "r.rvt.stats: resident=0 pending=0 free=1024"},
        {"r.rvt.request 3 4", "r.rvt.request: page (3, 4) requested; resident=1 free=1023"},
        {"r.rvt.request 3 4", "r.rvt.request: page (3, 4) requested; resident=1 free=1023"},
        {"r.rvt.request 3", "usage: r.rvt.request <pageX> <pageY>"},
        {"r.rvt.request abc 4", "usage: r.rvt.request <pageX> <pageY>"},
        {"r.rvt.request 5 y", "usage: r.rvt.request <pageX> <pageY>"},
        {"r.rvt.feedback.demo 300 5", "r.rvt.feedback.demo: requested (300, 5); resident=2 free=1022"},
        {"r.rvt.feedback.demo 7", "usage: r.rvt.feedback.demo <pageX> <pageY>"},
        {"r.rvt.feedback.demo x 7", "usage: r.rvt.feedback.demo <pageX> <pageY>"},
        {"r.rvt.stats extra", "r.rvt.stats: resident=2 pending=0 free=1022"},
        {"r.rvt.visualize -4", "r.rvt.visualize = 0 (frames per log)"},
        {"r.rvt.visualize 30", "r.rvt.visualize = 30 (frames per log)"},
        {"r.rvt.visualize abc", "usage: r.rvt.visualize <frames>"},
        {"r.rvt.visualize 7abc", "usage: r.rvt.visualize <frames>"},
        {"r.rvt.visualize", "r.rvt.visualize = 30 (frames per log)"},
        {"r.rvt.enabled", "r.rvt.enabled = 0"},
        {"r.rvt.enabled 1", "r.rvt.enabled = 1"},
        {"r.lightmap.enabled 1", "r.lightmap.enabled = 1"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(console.Execute(c.line), c.reply) << c.line;
    }
    // (300, 5) is page (44, 5) of the table; the demo word was taken back.
    EXPECT_EQ(Entry(44, 5), 0xFF000001u);
    EXPECT_EQ(Entry(3, 4), 0xFF000000u);
    EXPECT_EQ(static_cast<const std::uint32_t*>(renderer->rvt->FeedbackRing()[0].staging.mapped)[0], 0u);
    EXPECT_TRUE(renderer->settings.rvtSamplingEnabled && renderer->settings.lightmapEnabled);

    renderer->settings.rvtPageTableDirty = false;
    EXPECT_EQ(console.Execute("r.rvt.invalidate"), "r.rvt.invalidate: cache cleared");
    EXPECT_EQ(console.Execute("r.rvt.stats"), "r.rvt.stats: resident=0 pending=0 free=1024");
    EXPECT_EQ(Entry(44, 5), 0u);
    EXPECT_EQ(Entry(3, 4), 0u);
    EXPECT_TRUE(renderer->settings.rvtPageTableDirty);

    // Registered once each, with the help texts as stored.
    EXPECT_EQ(console.GetCommands().at("r.rvt.stats").help,
              "Print RVT residency stats (resident / pending / free slots).");
    EXPECT_EQ(console.GetCommands().at("r.terrain.test").help,
              "Render the procedural test landscape (terrain/RVT harness scenarios). 1 = on, 0 = off.");
}

// One statistics line every N frames, with the cache's counters.
TEST_F(RendererRVTTest, VisualizeLogsEveryNthFrame) {
    ASSERT_TRUE(InitializeRenderer());
    core::ConsoleSystem& console = core::ConsoleSystem::Get();
    (void)console.Execute("r.rvt.request 1 1");
    (void)console.Execute("r.rvt.visualize 3");
    LogCapture log;
    for (int frame = 0; frame < 7; ++frame) {
        renderer->BeginFrame();
        renderer->EndFrame();
    }
    std::size_t lines = 0;
    for (const LogCapture::Line& line : log.Lines()) {
        if (line.message.rfind("RVT visualize:", 0) == 0) {
            EXPECT_EQ(line.message, "RVT visualize: resident=1 pending=0 free=1023 pendingFb=0");
            ++lines;
        }
    }
    EXPECT_EQ(lines, 2u);
}

// r.terrain.test 1, 0, 1 builds the landscape twice and uploads it twice;
// 1 after 1 builds nothing more. The build empties the cache and the table.
TEST_F(RendererRVTTest, TerrainTestBuildsOnEachSwitchOn) {
    ASSERT_TRUE(InitializeRenderer());
    core::ConsoleSystem& console = core::ConsoleSystem::Get();
    LogCapture log;
    const std::string built = "r.terrain.test - built 129x129 test landscape (16641 verts, 98304 indices)";
    const std::string uploaded = "Terrain mesh uploaded: 16641 verts, 98304 indices";
    const auto count = [&log](const std::string& text) {
        std::size_t n = 0;
        for (const LogCapture::Line& line : log.Lines()) {
            n += line.message == text ? 1 : 0;
        }
        return n;
    };
    const struct {
        const char* line;
        const char* reply;
        std::size_t builds;
    } steps[] = {
        {"r.terrain.test 1", "r.terrain.test = 1", 1}, {"r.terrain.test 1", "r.terrain.test = 1", 1},
        {"r.terrain.test 0", "r.terrain.test = 0", 1}, {"r.terrain.test 1", "r.terrain.test = 1", 2},
    };
    std::int32_t firstSplat = -1;
    for (const auto& step : steps) {
        (void)console.Execute("r.rvt.request 2 2");
        EXPECT_EQ(console.Execute(step.line), step.reply);
        RunTerrainFrames(2);
        EXPECT_EQ(count(built), step.builds) << step.line;
        EXPECT_EQ(count(uploaded), step.builds) << step.line;
        if (firstSplat < 0) {
            firstSplat = renderer->terrain->SplatTexture();
        }
    }
    // The second build's splat texture replaced the first, which was freed
    // once no frame in flight could sample it.
    ASSERT_GE(firstSplat, 0);
    EXPECT_NE(renderer->terrain->SplatTexture(), firstSplat);
    RunTerrainFrames(1);
    EXPECT_EQ(renderer->textureTable->Entries()[static_cast<std::size_t>(firstSplat)].texture, nullptr);
    EXPECT_EQ(renderer->terrain->IndexCount(), 98304u);
    EXPECT_EQ(Cache().residentCount, 0u);  // the last build emptied it after the request
    EXPECT_EQ(Entry(2, 2), 0u);
}

// With r.rvt.enabled off the feedback is cleared every frame and asks for no
// page; switched on, the pages the terrain wants become resident through the
// read-back two frames later, and the entries they cover are mapped.
TEST_F(RendererRVTTest, TerrainFeedbackRequestsPagesOnlyWhileSampling) {
    ASSERT_TRUE(InitializeRenderer());
    core::ConsoleSystem& console = core::ConsoleSystem::Get();
    (void)console.Execute("r.terrain.test 1");
    RunTerrainFrames(4);
    EXPECT_EQ(Cache().residentCount, 0u);
    EXPECT_TRUE(renderer->rvt->FeedbackRing()[0].pending || renderer->rvt->FeedbackRing()[1].pending);

    (void)console.Execute("r.rvt.enabled 1");
    RunTerrainFrames(4);
    EXPECT_GT(Cache().residentCount, 0u);
    // Every mapped entry names a resident page over it (of the level the
    // entry gives), in that page's slot.
    std::uint32_t mapped = 0;
    for (std::uint32_t y = 0; y < 256; ++y) {
        for (std::uint32_t x = 0; x < 256; ++x) {
            const std::uint32_t entry = Entry(x, y);
            if ((entry >> 24) != 0xFFu) {
                continue;
            }
            ++mapped;
            const std::uint32_t mip = (entry >> 16) & 0xFFu;
            rhi::VTPageId page;
            page.mip = static_cast<std::uint8_t>(mip);
            page.x = static_cast<std::uint16_t>(x >> mip);
            page.y = static_cast<std::uint16_t>(y >> mip);
            const auto it = Cache().pageMap.find(rhi::MakeVTPageKey(page));
            ASSERT_NE(it, Cache().pageMap.end()) << x << "," << y;
            EXPECT_EQ(it->second.state, rhi::VTPageEntry::kResident);
            EXPECT_EQ(it->second.slot, (entry & 0xFFu) + 32 * ((entry >> 8) & 0xFFu)) << x << "," << y;
        }
    }
    EXPECT_GT(mapped, 0u);
}

// The engine's default camera sees more than ten times as many pages of the
// finest level as the cache has slots (at 1280 x 720; at this size about
// three times as many, with more pixels than pages). Each pixel asks for
// the level its footprint needs, so a few passes seat the whole view: the
// pages then stay (no page is rendered again) and every terrain pixel shows
// the virtual texture: the same material as the splat colours (within the
// atlas's 8-bit steps), no longer their exact float values.
class RendererRVTDefaultCameraTest : public RendererRVTFixture {
protected:
    RendererRVTDefaultCameraTest() {
        windowWidth = 320;
        windowHeight = 180;
    }
};

TEST_F(RendererRVTDefaultCameraTest, PagesStayResidentAndShown) {
    ASSERT_TRUE(InitializeRenderer());
    renderer->settings.taa = false;  // no jitter: frames of one scene are equal
    core::ConsoleSystem& console = core::ConsoleSystem::Get();
    (void)console.Execute("r.rvt.enabled 1");
    (void)console.Execute("r.terrain.test 1");
    RunDefaultCameraFrames(10);
    std::uint32_t pageRenders = 0;
    const auto producer = Cache().onPageResident;
    Cache().onPageResident = [&pageRenders, producer](const rhi::VTPageId& page, std::uint32_t slot) {
        ++pageRenders;
        producer(page, slot);
    };
    RunDefaultCameraFrames(6);
    Cache().onPageResident = producer;
    EXPECT_EQ(pageRenders, 0u);
    EXPECT_GT(Cache().residentCount, 0u);
    const auto w = static_cast<std::uint32_t>(windowWidth);
    const auto h = static_cast<std::uint32_t>(windowHeight);
    const std::vector<float> sampled = ReadHdrRegion(*renderer, 0, 0, w, h);

    (void)console.Execute("r.rvt.enabled 0");
    RunDefaultCameraFrames(2);
    const std::vector<float> splat = ReadHdrRegion(*renderer, 0, 0, w, h);
    (void)console.Execute("r.terrain.test 0");
    RunDefaultCameraFrames(2);
    const std::vector<float> bare = ReadHdrRegion(*renderer, 0, 0, w, h);
    ASSERT_EQ(sampled.size(), std::size_t{w} * h * 4);
    ASSERT_EQ(splat.size(), sampled.size());
    ASSERT_EQ(bare.size(), sampled.size());
    const auto differ = [](const std::vector<float>& a, const std::vector<float>& b, std::size_t texel) {
        for (std::size_t c = 0; c < 3; ++c) {
            if (a[texel * 4 + c] != b[texel * 4 + c]) {
                return true;
            }
        }
        return false;
    };
    // The same material: every channel within the share `tolerance` (and a
    // little for the darkest values) of the splat colour. Far away the
    // coarser pages hold the blend at fewer points than the splat path
    // filters, so a few pixels along layer borders differ more.
    const auto close = [](const std::vector<float>& a, const std::vector<float>& b, std::size_t texel,
                          float tolerance) {
        for (std::size_t c = 0; c < 3; ++c) {
            const float x = a[texel * 4 + c];
            const float y = b[texel * 4 + c];
            if (std::fabs(x - y) > tolerance * std::fabs(y) + 0.004f) {
                return false;
            }
        }
        return true;
    };
    std::size_t terrain = 0;
    std::size_t shown = 0;
    std::size_t same = 0;
    std::size_t near = 0;
    for (std::size_t texel = 0; texel < std::size_t{w} * h; ++texel) {
        if (differ(splat, bare, texel)) {
            ++terrain;
            shown += differ(sampled, splat, texel) ? 1 : 0;
            same += close(sampled, splat, texel, 0.04f) ? 1 : 0;
            near += close(sampled, splat, texel, 0.25f) ? 1 : 0;
        }
    }
    ASSERT_GT(terrain, std::size_t{w} * h / 8);  // the landscape fills a good part of the view
    const auto share = [terrain](std::size_t n) { return static_cast<double>(n) / static_cast<double>(terrain); };
    // Here: 96.6 % within 4 %, 99.2 % within 25 %.
    EXPECT_GE(share(same), 0.95) << same << " of " << terrain;
    EXPECT_GE(share(near), 0.99) << near << " of " << terrain;
    // Drawn from the atlas's 8-bit albedo, not by the splat path (here 93 %).
    EXPECT_GE(share(shown), 0.9) << shown << " of " << terrain;
}

}  // namespace
}  // namespace kavo::test
