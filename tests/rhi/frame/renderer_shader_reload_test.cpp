// Shader hot reload of the pipelines the renderer otherwise builds once:
// new code for them rebuilds them at the next frame boundary, and code that
// cannot build leaves the previous code and a working pipeline.

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/rhi/private/culling/gpu_culling.h"
#include "engine/rhi/private/skinning/async_commands.h"
#include "engine/rhi/private/skinning/gpu_skinning.h"
#include "engine/rhi/private/sky/atmosphere_tables.h"
#include "engine/rhi/private/temporal/motion_vector_pass.h"
#include "engine/rhi/private/vulkan/pipelines/vulkan_pipeline.h"
#include "engine/rhi/renderer.h"
#include "tests/common/log_capture.h"
#include "tests/rhi/windowed_renderer.h"

namespace kavo::test {
namespace {

using rhi::Renderer;

// The same program under another generator id in the header: valid, builds
// the same pipeline, but is new code to the renderer.
std::vector<std::uint32_t> Restamped(std::span<const std::uint32_t> words) {
    std::vector<std::uint32_t> out(words.begin(), words.end());
    out[2] ^= 0x1u;
    return out;
}

// Whether the pipeline a reload group stands for exists.
bool Built(const Renderer& r, const std::string& label) {
    if (label == "GPU cull") {
        return r.culling->Pipeline() != nullptr;
    }
    if (label == "GPU skinning") {
        return r.skinning->Pipeline() != nullptr;
    }
    if (label == "atmosphere tables") {
        return r.atmosphere->TransmittancePipeline() != nullptr && r.atmosphere->MultiScatterPipeline() != nullptr;
    }
    if (label == "atmosphere") {
        return r.atmosphere->SkyViewPipeline() != nullptr && r.atmosphere->AerialPipeline() != nullptr;
    }
    if (label == "motion-vector") {
        return r.motionVectors->Pipeline() != nullptr;
    }
    return label == "composite";
}

// The tests share one renderer: the code one leaves in use builds the same
// pipelines as the start's (it differs only in its header's generator id).
class RendererShaderReloadTest : public WindowedRendererTest {
protected:
    void SetUp() override {
        shareRendererInSuite = true;
        WindowedRendererTest::SetUp();
    }

    void RunFrames(int count) {
        for (int i = 0; i < count; ++i) {
            renderer->BeginFrame();
            ASSERT_TRUE(renderer->IsFrameBegun());
            renderer->EndFrame();
        }
    }
};

TEST_F(RendererShaderReloadTest, PipelinesBuiltOnceAreRebuiltFromNewCodeAtTheNextFrame) {
    ASSERT_TRUE(InitializeRenderer());
    RunFrames(1);
    struct Case {
        const char* shader;
        std::vector<std::string> labels;
    };
    const Case cases[] = {
        {"frustum_cull.comp", {"GPU cull"}},
        {"gpu_skinning.comp", {"GPU skinning"}},
        {"atmosphere_sky_view.comp", {"atmosphere"}},
        {"atmosphere_aerial.comp", {"atmosphere"}},
        // The tables filled at start-up are filled again.
        {"atmosphere_transmittance.comp", {"atmosphere tables"}},
        {"atmosphere_multiscatter.comp", {"atmosphere tables"}},
        {"motion_vectors.frag", {"motion-vector"}},
        // Shared by the composite and the motion vectors: both are rebuilt.
        {"fullscreen_uv.vert", {"composite", "motion-vector"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shader);
        for (const std::string& label : c.labels) {
            ASSERT_TRUE(Built(*renderer, label)) << label;
        }
        const std::vector<std::uint32_t> words = Restamped(renderer->FindShaderCode(c.shader));
        LogCapture log;
        ASSERT_TRUE(renderer->QueueShaderCode(c.shader, words));
        EXPECT_FALSE(log.Contains("restart to use it"));
        RunFrames(2);
        for (const std::string& label : c.labels) {
            EXPECT_TRUE(log.Has("Shader hot reload: " + label + " pipeline rebuilt")) << label;
            EXPECT_TRUE(Built(*renderer, label)) << label;
        }
        EXPECT_FALSE(log.Contains("cannot be built"));
        const std::span<const std::uint32_t> inUse = renderer->FindShaderCode(c.shader);
        EXPECT_EQ(std::vector<std::uint32_t>(inUse.begin(), inUse.end()), words);
    }
    // The rebuilt skinning pipeline still skins correctly.
    for (Renderer::Command& command : rhi::MakeAsyncCommands()) {
        if (command.name == "r.async.skintest") {
            const std::string reply = command.body(*renderer, {});
            EXPECT_TRUE(reply.ends_with("skinned-correctly:yes -> PASS")) << reply;
        }
    }
}

TEST_F(RendererShaderReloadTest, CodeThatCannotBuildKeepsThePreviousCodeAndPipeline) {
    ASSERT_TRUE(InitializeRenderer());
    RunFrames(1);
    struct Case {
        const char* shader;
        const char* label;
    };
    const Case cases[] = {
        {"frustum_cull.comp", "GPU cull"},
        {"gpu_skinning.comp", "GPU skinning"},
        {"atmosphere_aerial.comp", "atmosphere"},
        {"atmosphere_transmittance.comp", "atmosphere tables"},
        {"motion_vectors.frag", "motion-vector"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shader);
        const std::span<const std::uint32_t> before = renderer->FindShaderCode(c.shader);
        const std::vector<std::uint32_t> previous(before.begin(), before.end());
        LogCapture log;
        // SPIR-V's magic number and nothing else: no module can be made of it.
        ASSERT_TRUE(renderer->QueueShaderCode(c.shader, {0x07230203u, 0x00010000u}));
        RunFrames(2);
        EXPECT_TRUE(log.Has(std::string("Shader hot reload: the ") + c.label +
                            " pipeline cannot be built from the new code; keeping its previous shaders"));
        EXPECT_FALSE(log.Contains("pipeline rebuilt"));
        EXPECT_FALSE(log.Contains("could not be rebuilt"));
        EXPECT_TRUE(Built(*renderer, c.label));
        const std::span<const std::uint32_t> inUse = renderer->FindShaderCode(c.shader);
        EXPECT_EQ(std::vector<std::uint32_t>(inUse.begin(), inUse.end()), previous);
    }
}

}  // namespace
}  // namespace kavo::test
