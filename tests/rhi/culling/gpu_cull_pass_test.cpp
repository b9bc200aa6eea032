// The cull pass: its dispatch list, the cull pipeline's set-up on a device
// and the shader's test and compaction, and the scene, culling and draw
// commands that come up with the pipeline.

#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/core/console/console_system.h"
#include "engine/rhi/private/culling/gpu_cull_pass.h"
#include "engine/rhi/private/culling/gpu_culling.h"
#include "engine/rhi/private/settings/cull_commands.h"
#include "engine/rhi/private/vulkan/device/vulkan_swapchain.h"
#include "engine/rhi/private/vulkan/pipelines/vulkan_pipeline.h"
#include "engine/rhi/private/vulkan/resources/vulkan_texture.h"
#include "tests/common/log_capture.h"
#include "tests/rhi/renderer_gpu_fixture.h"

namespace kavo::test {
namespace {

using rhi::Candidate;
using rhi::CullPushConstants;
using rhi::DrawIndexedIndirectCommand;
using rhi::InstanceData;
using rhi::Renderer;

// A left-handed camera at z = -5 looking along +z, with a square 60 degree view and depth from 0
// to 1. The far plane lies at world z = 45, and at z = 0 the view reaches 5 * tan(30) = 2.89 to
// each side. The positions in the shader test below are chosen for these numbers.
glm::mat4 TestViewProj() {
    const glm::mat4 view = glm::lookAtLH(glm::vec3(0.0f, 0.0f, -5.0f), glm::vec3(0.0f), glm::vec3(0.0f, 1.0f, 0.0f));
    return glm::perspectiveLH_ZO(glm::radians(60.0f), 1.0f, 0.1f, 50.0f) * view;
}

TEST(CullDispatch, OnePushPerPlacedSlotWithItsRangeAndTheFrustum) {
    rhi::StaticBatch batch;
    batch.placedCount[0] = 3;
    batch.firstIndex[0] = 0;
    batch.placedCount[7] = 130;
    batch.firstIndex[7] = 3;
    batch.placedCount[568] = 1;
    batch.firstIndex[568] = 133;
    const core::Frustum frustum = core::Frustum::FromMatrix(TestViewProj());
    const std::vector<CullPushConstants> list = rhi::MakeCullDispatches(frustum, batch);
    ASSERT_EQ(list.size(), 3u);
    // Each row is mesh slot, base and count. The bases are running sums of the counts, 0, 3 and 3
    // + 130 = 133. Candidates and visible instances share one base, so a slot's survivors can
    // never spill into the range of another.
    const std::uint32_t expect[3][3] = {{0, 0, 3}, {7, 3, 130}, {568, 133, 1}};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(list[i].meshIndex, expect[i][0]);
        EXPECT_EQ(list[i].candidateBase, expect[i][1]);
        EXPECT_EQ(list[i].visibleBase, expect[i][1]);
        EXPECT_EQ(list[i].candidateCount, expect[i][2]);
        EXPECT_EQ(list[i].frustumPlanes, frustum.planes);
    }
    // One group takes up to 64 candidates and the count rounds up: 64 still fit in one group, 65
    // need a second.
    EXPECT_EQ(rhi::CullGroupCount(1), 1u);
    EXPECT_EQ(rhi::CullGroupCount(64), 1u);
    EXPECT_EQ(rhi::CullGroupCount(65), 2u);
    EXPECT_EQ(rhi::CullGroupCount(4096), 64u);
    EXPECT_TRUE(rhi::MakeCullDispatches(frustum, rhi::StaticBatch{}).empty());
}

// The renderer here is never started, so the commands only change its settings. The console is one
// shared object, which is why every SetUp registers the commands again for its own renderer.
class CullCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        renderer.RegisterRendererCommands(rhi::MakeCullCommands());
    }
    Renderer renderer;
    core::ConsoleSystem& console = core::ConsoleSystem::Get();
};

TEST_F(CullCommandsTest, ElevenCommandsInOrderWithTheirHelp) {
    const std::vector<Renderer::Command> commands = rhi::MakeCullCommands();
    const std::vector<std::string> names = {"r.cull",           "r.mdi",         "r.prerotate", "r.sky",
                                            "r.composite.easu", "r.scene.lite",  "r.wireframe", "r.shadow.cascades",
                                            "r.scene.skipslot", "r.scene.draws", "r.cullstats"};
    // Stops the test on a wrong count, since the lines below index the list by position.
    ASSERT_EQ(commands.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(commands[i].name, names[i]);
    }
    EXPECT_EQ(commands[0].help, "Toggle GPU compute frustum culling (0/1). Default 1.");
    EXPECT_EQ(commands[7].help,
              "Active sun-shadow cascades (1..4, default 4). Fewer = fewer caster draws; the far range shares the "
              "last one.");
    EXPECT_EQ(commands[8].help,
              "Skip the static-batch draw of one mesh slot (-1 = none, default). See r.cullstats for slot ids.");
    EXPECT_EQ(commands[9].help,
              "Issue the static-batch scene draws (0/1, default 1). 0 measures the pass's fixed cost.");
}

// Numbers outside the range are clamped, 600 to 568 and -5 to -1, while text, trailing letters and
// a number too large for 32 bits get the usage line and leave the value alone. For the switches
// shown, a first word of exactly 0 turns them off; "off" and "00" turn them on, and further words
// are ignored.
TEST_F(CullCommandsTest, RepliesFollowTheConventions) {
    struct Case {
        const char* line;
        const char* reply;
    };
    const Case cases[] = {
        {"r.scene.skipslot", "r.scene.skipslot = -1"},
        {"r.scene.skipslot 600", "r.scene.skipslot = 568"},
        {"r.scene.skipslot -5", "r.scene.skipslot = -1"},
        {"r.scene.skipslot 7", "r.scene.skipslot = 7"},
        {"r.scene.skipslot x", "usage: r.scene.skipslot <-1..568>"},
        {"r.scene.skipslot 99999999999", "usage: r.scene.skipslot <-1..568>"},
        {"r.scene.skipslot", "r.scene.skipslot = 7"},
        {"r.scene.skipslot 12abc", "usage: r.scene.skipslot <-1..568>"},
        {"r.scene.skipslot 12", "r.scene.skipslot = 12"},
        {"r.shadow.cascades", "r.shadow.cascades = 4"},
        {"r.shadow.cascades 0", "r.shadow.cascades = 1"},
        {"r.shadow.cascades 9", "r.shadow.cascades = 4"},
        {"r.shadow.cascades 2", "r.shadow.cascades = 2"},
        {"r.shadow.cascades two", "usage: r.shadow.cascades <1..4>"},
        {"r.shadow.cascades", "r.shadow.cascades = 2"},
        {"r.sky", "r.sky = 1"},
        {"r.sky 0 1", "r.sky = 0"},
        {"r.sky off", "r.sky = 1"},
        {"r.sky 00", "r.sky = 1"},
        {"r.cull", "r.cull = 0"},
        {"r.cull 1", "r.cull = 1"},
        {"r.mdi 0", "r.mdi = 0"},
        {"r.composite.easu 0", "r.composite.easu = 0"},
        {"r.wireframe yes", "r.wireframe = 1"},
        {"r.scene.draws 0", "r.scene.draws = 0"},
        {"r.cullstats 1", "r.cullstats = 1"},
        // No device, not initialised: the value is stored and the full shader is named.
        {"r.scene.lite 1", "r.scene.lite = 1 (no bindless texturing: full shader in use)"},
        {"r.prerotate", "r.prerotate = 1 (swap chain rotation 0)"},
        {"r.prerotate 0", "r.prerotate = 0 (swap chain rotation 0)"},
        {"r.prerotate 1", "r.prerotate = 1 (swap chain rotation 0)"},
    };
    // The cases share one renderer and must run in this order: a bare command reports what earlier
    // lines stored, such as 7 after two rejected inputs.
    for (const Case& c : cases) {
        EXPECT_EQ(console.Execute(c.line), c.reply) << c.line;
    }
    const rhi::RendererSettings& s = renderer.settings;
    // The settings must hold the last accepted value of each command, not merely have been echoed
    // in the reply.
    EXPECT_EQ(s.sceneSkipSlot, 12);
    EXPECT_EQ(s.shadowCascades, 2u);
    EXPECT_TRUE(s.sky && s.gpuCull && s.wireframe && s.cullStats && s.sceneLite);
    EXPECT_FALSE(s.multiDrawIndirect || s.compositeEasu || s.sceneDraws);
    // This switch is read through a free function and not from the renderer's settings, so it
    // could outlast this test; the last case has turned it on again.
    EXPECT_TRUE(rhi::vulkan::IsPreRotationEnabled());
}

TEST_F(CullCommandsTest, SceneLiteFailsWhenInitialisedWithoutADevice) {
    // Setting the flag by hand sends the command down its rebuild path, which cannot succeed
    // without a device.
    renderer.initialized = true;
    EXPECT_EQ(console.Execute("r.scene.lite 1"), "r.scene.lite: scene pipeline rebuild FAILED");
    EXPECT_TRUE(renderer.settings.sceneLite);  // kept although the rebuild failed
    // Unchanged: nothing to rebuild.
    EXPECT_EQ(console.Execute("r.scene.lite 1"), "r.scene.lite = 1 (no bindless texturing: full shader in use)");
    // Nothing was really started, so the flag is taken back before the renderer is destroyed.
    renderer.initialized = false;
}

class CullPipelineTest : public RendererGpuTest {};

// Set-up has to be all or nothing: frame 0 has its buffers and only frame 1 fails, so whatever was
// made before the failure must be gone again.
TEST_F(CullPipelineTest, FailedSetupRegistersNothingAndLeavesCpuCulling) {
    ASSERT_TRUE(renderer->CreateSceneBuffers());
    core::ConsoleSystem& console = core::ConsoleSystem::Get();
    // Leaves frame 1 without a candidate buffer for its descriptor set; the buffer is kept here
    // and handed back at the end.
    auto missing = std::move(renderer->sceneBuffers[1].cullCandidates);
    // Whatever held the name before must still hold it afterwards.
    console.RegisterCommand("r.mdi", "", [](const core::ConsoleArgs&) { return std::string("earlier entry"); });
    {
        LogCapture log;
        EXPECT_FALSE(renderer->SetupCullPipeline());
        EXPECT_TRUE(log.Has("Cull pipeline: vkAllocateDescriptorSets failed (frame 1)"));
        EXPECT_FALSE(log.Has("GPU cull pipeline online"));
    }
    // With the flag off, culling stays on the CPU and does not wait for a pipeline that does not
    // exist.
    EXPECT_FALSE(renderer->settings.gpuCull);
    EXPECT_EQ(renderer->culling->Pipeline(), nullptr);
    EXPECT_EQ(renderer->culling->SetLayout(), VK_NULL_HANDLE);
    EXPECT_EQ(console.Execute("r.mdi"), "earlier entry");
    renderer->sceneBuffers[1].cullCandidates = std::move(missing);
}

// Candidates of two slots, some outside the frustum; the survivors of each
// slot must land, compacted, in that slot's visible range and count into
// its command, and nothing else may change.
TEST_F(CullPipelineTest, ShaderKeepsTheInsideCandidatesAndCountsThemPerSlot) {
    ASSERT_TRUE(renderer->CreateSceneBuffers());
    {
        LogCapture log;
        ASSERT_TRUE(renderer->SetupCullPipeline());
        EXPECT_TRUE(log.Has("GPU cull pipeline online"));
    }
    EXPECT_TRUE(renderer->settings.gpuCull);
    // A reply from r.cull shows that a successful set-up also registered the commands, the
    // counterpart of the failed set-up above.
    EXPECT_EQ(core::ConsoleSystem::Get().Execute("r.cull"), "r.cull = 1");

    Renderer& r = *renderer;
    // Frame 1 is used throughout: the buffers filled here and the descriptor set chosen below must
    // belong to the same frame, or the shader would read other data.
    r.frameIndex = 1;
    const rhi::SceneFrameBuffers& b = r.sceneBuffers[1];
    std::vector<Candidate> candidates;
    std::vector<bool> inside;
    // Every candidate carries its own index twice, in textureSlot and in color.x, so a survivor
    // can be traced back to its source wherever the shader puts it. The box reaches 0.5 to each
    // side of the position.
    const auto add = [&](glm::vec3 position, bool in) {
        Candidate c;
        c.instance.model = glm::translate(glm::mat4(1.0f), position);
        c.instance.color = glm::vec4(static_cast<float>(candidates.size()), 0.0f, 0.0f, 1.0f);
        c.instance.textureSlot = static_cast<std::uint32_t>(candidates.size());
        c.aabbMin = glm::vec4(-0.5f, -0.5f, -0.5f, 0.0f);
        c.aabbMax = glm::vec4(0.5f, 0.5f, 0.5f, 0.0f);
        candidates.push_back(c);
        inside.push_back(in);
    };
    // Slot 3: five candidates; behind the camera, far left and past the far
    // plane are out, one straddling the left edge is in.
    add({0.0f, 0.0f, 0.0f}, true);
    // The camera stands at z = -5 and looks the other way, so this one is behind it.
    add({0.0f, 0.0f, -20.0f}, false);
    add({-40.0f, 0.0f, 0.0f}, false);
    add({0.0f, 0.0f, 100.0f}, false);
    // The box spans x from -3.8 to -2.8 and the view ends at about -2.89 at this depth: the centre
    // is outside, but a part is inside, so a test of the centre alone would drop it.
    add({-3.3f, 0.0f, 0.0f}, true);
    // Slot 7: 70 candidates (two workgroups), every third one out.
    for (int i = 0; i < 70; ++i) {
        // Multiples of 3 from 0 to 69 are out, 24 of them, which leaves 46 survivors. Spread over
        // two workgroups, they have to share one counter without losing a count.
        const bool in = i % 3 != 0;
        add(in ? glm::vec3(0.01f * static_cast<float>(i), 0.0f, 1.0f) : glm::vec3(0.0f, 60.0f, 1.0f), in);
    }
    // One upload holds both slots back to back: slot 3 at 0 to 4, slot 7 at 5 to 74. The batch
    // below must describe the same ranges.
    b.cullCandidates->UpdateData(candidates.data(), candidates.size() * sizeof(Candidate), 0);
    std::array<DrawIndexedIndirectCommand, rhi::kStaticBatchSlotCount> commands{};
    // The second value, the instance count, starts at 0 because the shader counts up from it. The
    // last is the first instance and equals the start of the slot's range, 0 here and 5 for slot
    // 7. The others are arbitrary.
    commands[3] = {36, 0, 5, 2, 0};
    commands[7] = {6, 0, 9, 4, 5};
    b.indirectCommands->UpdateData(commands.data(), rhi::kIndirectCommandArrayBytes, 0);
    // Marks the visible buffer so writes past the survivors would show.
    std::vector<InstanceData> marker(80);
    // The marker cannot be mistaken for a candidate, whose indices run from 0 to 74.
    for (InstanceData& m : marker) {
        m.textureSlot = 0xDEADu;
    }
    b.instances->UpdateData(marker.data(), marker.size() * sizeof(InstanceData), 0);

    rhi::StaticBatch batch;
    batch.placedCount[3] = 5;
    batch.firstIndex[3] = 0;
    batch.placedCount[7] = 70;
    batch.firstIndex[7] = 5;
    rhi::CullPassResources resources;
    resources.pipeline = r.culling->Pipeline()->GetPipeline();
    resources.layout = r.culling->Pipeline()->GetLayout();
    resources.set = r.culling->Set(1);
    resources.candidates = b.cullCandidates->GetHandle();
    resources.visible = b.instances->GetHandle();
    resources.indirect = b.indirectCommands->GetHandle();

    auto commandBuffer = r.device->CreateCommandBuffer();
    auto fence = r.device->CreateFence(false);
    commandBuffer->Begin();
    // Two pushes result, one per filled slot; slot 7 needs two groups for its 70 candidates.
    rhi::RecordCullPasses(commandBuffer->GetHandle(), resources,
                          rhi::MakeCullDispatches(core::Frustum::FromMatrix(TestViewProj()), batch));
    commandBuffer->End();
    r.device->Submit(*commandBuffer, fence.get());
    // The readbacks below are only meaningful once the dispatches have finished.
    fence->Wait(5'000'000'000ull);

    std::array<DrawIndexedIndirectCommand, rhi::kStaticBatchSlotCount> after{};
    ASSERT_TRUE(b.indirectCommands->ReadbackData(after.data(), rhi::kIndirectCommandArrayBytes, 0));
    std::vector<InstanceData> visible(80);
    ASSERT_TRUE(b.instances->ReadbackData(visible.data(), visible.size() * sizeof(InstanceData), 0));

    // Collects the indices expected to survive in ascending order, which is why the shader's
    // output is sorted before the comparison.
    const auto survivors = [&](std::uint32_t first, std::uint32_t count) {
        std::vector<std::uint32_t> ids;
        for (std::uint32_t i = first; i < first + count; ++i) {
            if (inside[i]) {
                ids.push_back(i);
            }
        }
        return ids;
    };
    const struct { std::uint32_t slot, first, count; } slots[] = {{3, 0, 5}, {7, 5, 70}};
    for (const auto& s : slots) {
        const std::vector<std::uint32_t> expected = survivors(s.first, s.count);
        // Two survive in slot 3, indices 0 and 4, and 46 in slot 7.
        EXPECT_EQ(after[s.slot].instanceCount, expected.size()) << "slot " << s.slot;
        // Only the instance count may change; the rest of the command still has to describe the
        // same draw.
        EXPECT_EQ(after[s.slot].indexCount, commands[s.slot].indexCount);
        EXPECT_EQ(after[s.slot].firstInstance, commands[s.slot].firstInstance);
        std::vector<std::uint32_t> got;
        for (std::uint32_t i = 0; i < after[s.slot].instanceCount; ++i) {
            const InstanceData& v = visible[s.first + i];
            got.push_back(v.textureSlot);
            // Both copies of the index and the matrix must agree, which shows that the whole
            // record was copied from one candidate.
            EXPECT_EQ(v.color.x, static_cast<float>(v.textureSlot));
            EXPECT_EQ(v.model, candidates[v.textureSlot].instance.model);
        }
        std::sort(got.begin(), got.end());  // the order within a slot is not fixed
        EXPECT_EQ(got, expected) << "slot " << s.slot;
        // What remains of each range must still carry the marker: 2 to 4 for slot 3, and 51 to 74
        // for slot 7.
        for (std::uint32_t i = s.first + after[s.slot].instanceCount; i < s.first + s.count; ++i) {
            EXPECT_EQ(visible[i].textureSlot, 0xDEADu) << "written past the survivors at " << i;
        }
    }
    // Slots without a dispatch keep the zero they were uploaded with, so no survivor was counted
    // into the wrong command.
    for (std::uint32_t slot = 0; slot < rhi::kStaticBatchSlotCount; ++slot) {
        if (slot != 3 && slot != 7) {
            EXPECT_EQ(after[slot].instanceCount, 0u);
        }
    }
}

}  // namespace
}  // namespace kavo::test
