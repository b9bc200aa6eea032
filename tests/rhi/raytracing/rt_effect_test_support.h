#pragma once

// What the windowed tests of the ray-traced effects (and of the probe volume
// and the path tracer, which trace the same scene) share: cameras in the
// engine's conventions, lit boxes, the binding-table size and start-up order
// their log lines name, and a renderer fixture with synchronization
// validation and TAA off (no jitter) that starts only where the device can
// trace (keeping what the start logged for the tests of a suite that share
// the renderer), records whole frames, drops normals, and reads RGBA16F
// images and the scene uniforms back.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <glm/ext/matrix_transform.hpp>
#include <glm/gtc/packing.hpp>
#include <glm/matrix.hpp>

#include "engine/core/components/render_components.h"
#include "engine/core/ecs/world.h"
#include "engine/rhi/buffer_usage.h"
#include "engine/rhi/camera_projection.h"
#include "engine/rhi/private/raytracing/image_layout_transition.h"
#include "engine/rhi/private/renderer_vulkan_objects.h"
#include "engine/rhi/private/vulkan/commands/one_time_submit.h"
#include "engine/rhi/private/vulkan/commands/vulkan_command_buffer.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"
#include "engine/rhi/private/vulkan/resources/vulkan_buffer.h"
#include "engine/rhi/renderer.h"
#include "engine/rhi/scene_ubo.h"
#include "tests/common/ci_requirement.h"
#include "tests/common/log_capture.h"
#include "tests/common/mesh_entity.h"
#include "tests/rhi/hdr_readback.h"
#include "tests/rhi/synchronization_validation.h"
#include "tests/rhi/windowed_renderer.h"

namespace kavo::test {

struct RTCamera {
    glm::vec3 eye;
    glm::mat4 viewProj;
};

// The engine's own camera conventions (left-handed view, flipped y).
inline RTCamera RTLookAt(const glm::vec3& eye, const glm::vec3& target, float width, float height) {
    const glm::mat4 view = glm::lookAtLH(eye, target, glm::vec3(0.0f, 1.0f, 0.0f));
    return {eye, rhi::MakeCameraProjection(60.0f, width, height) * view};
}

// A box (mesh slot 0, the unit cube) in the ray-tracing scene, with the
// default material; its entity.
inline EntityID AddTracedBox(core::World& world, const glm::vec3& centre, const glm::vec3& size) {
    return AddScaledMeshEntity(world, centre, size, core::MeshComponent{0, 0, true, true});
}

// An untextured box (mesh slot 0) with its own material.
inline void AddMaterialBox(core::World& world, const glm::vec3& centre, const glm::vec3& size, const glm::vec3& colour,
                           float metallic, float roughness) {
    const EntityID e = AddTracedBox(world, centre, size);
    core::MaterialParams material;
    material.baseColor = glm::vec4(colour, 1.0f);
    material.metallic = metallic;
    material.roughness = roughness;
    world.AddComponent(e, material);
}

// The channel exceeds both others by the factor.
inline bool Dominant(const glm::vec4& c, int channel, float factor = 1.5f) {
    const float v = c[channel];
    for (int i = 0; i < 3; ++i) {
        if (i != channel && !(v > factor * c[i] + 1e-4f)) {
            return false;
        }
    }
    return true;
}

inline std::string Str(const glm::vec4& c) {
    return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) + ", " +
           std::to_string(c.a) + ")";
}

// The bytes of a binding table with one ray-generation group and the given
// miss and hit groups, each region aligned as the device asks.
inline std::uint64_t ShaderBindingTableBytes(const rhi::vulkan::DeviceCaps& caps, std::uint64_t missGroups,
                                             std::uint64_t hitGroups) {
    const std::uint64_t a = std::max(caps.shaderGroupHandleAlignment, 1u);
    const std::uint64_t b = std::max(caps.shaderGroupBaseAlignment, 1u);
    const std::uint64_t h = (caps.shaderGroupHandleSize + a - 1) / a * a;
    const auto align = [b](std::uint64_t x) { return (x + b - 1) / b * b; };
    return align(h) + align(missGroups * h) + align(hitGroups * h);
}

// The wanted line beginnings in the order the lines have them.
inline std::vector<std::string> LinesInLogOrder(const std::vector<LogCapture::Line>& lines,
                                                const std::vector<std::string>& wanted) {
    std::vector<std::string> order;
    for (const LogCapture::Line& line : lines) {
        for (const std::string& start : wanted) {
            if (line.message.rfind(start, 0) == 0) {
                order.push_back(start);
            }
        }
    }
    return order;
}
inline std::vector<std::string> LinesInLogOrder(const LogCapture& log, const std::vector<std::string>& wanted) {
    return LinesInLogOrder(log.Lines(), wanted);
}

// How many lines say exactly this.
inline std::size_t CountLines(const LogCapture& log, const std::string& message) {
    return static_cast<std::size_t>(std::count_if(log.Lines().begin(), log.Lines().end(),
                                                  [&](const LogCapture::Line& l) { return l.message == message; }));
}

// One console line and the reply it must get.
struct ReplyCase {
    const char* line;
    const char* reply;
};

class RTEffectWindowTest : public WindowedRendererTest {
protected:
    void SetUp() override {
        synchronizationChecks = true;
        WindowedRendererTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        renderer->settings.taa = false;          // no jitter: the depth matches the unjittered matrix
        renderer->settings.groundPlane = false;  // drawn but never traced
    }

    // Initialises the renderer, then requires the synchronization checks and
    // ray tracing and whatever the test's StartTracingOrFail adds; false
    // when the test cannot go on (failed, or skipped on a device that cannot
    // trace outside CI).
    bool StartTracing() {
        StartTracingOrFail();
        return !HasFatalFailure() && !IsSkipped();
    }
    // A test extends this with the effects it needs ready, after calling it
    // and returning on a failure or skip.
    virtual void StartTracingOrFail() {
        // The start-up lines are kept with the renderer: a test that took it
        // over from the suite's last one reads them from there.
        const bool starting = !renderer->initialized;
        {
            std::optional<LogCapture> log;
            if (starting) {
                log.emplace();
            }
            ASSERT_TRUE(InitializeRenderer());
            MakeTracedEffects();
            if (starting) {
                s_startLog = log->Lines();
            }
        }
        ASSERT_TRUE(renderer->device->IsSynchronizationValidationOn());
        if (!renderer->device->GetCaps().rayTracing) {
            KAVO_SKIP_UNLESS_CI("the device offers no ray-tracing pipelines");
        }
    }
    static bool CannotGoOn() { return HasFatalFailure() || IsSkipped(); }

    /// The switches of the effects the suite traces with. A software device
    /// starts them off, so start-up makes none of them; StartTracingOrFail
    /// switches them on for the step with which the first frame that wants
    /// them makes them (its lines join the start log), then back as they
    /// were.
    virtual std::vector<bool rhi::RendererSettings::*> TracedEffects() const { return {}; }

    /// What the renderer logged while it started, in this test or in the
    /// suite's earlier one that handed it on.
    static const std::vector<LogCapture::Line>& StartLog() { return s_startLog; }
    static bool StartLogHas(const std::string& message) {
        return std::any_of(s_startLog.begin(), s_startLog.end(),
                           [&](const LogCapture::Line& l) { return l.message == message; });
    }

    // One frame of the world; `inScene` records into the open scene pass, and
    // `capture` requests the swap-chain capture of the frame.
    void Frame(core::World& world, const RTCamera& camera,
               const std::function<void(VkCommandBuffer)>& inScene = nullptr, bool capture = false) {
        renderer->BeginFrame();
        ASSERT_TRUE(renderer->IsFrameBegun());
        lastSlot = renderer->frameIndex;
        renderer->DrawScene(world, camera.viewProj, camera.eye, kNullEntity);
        if (inScene) {
            inScene(renderer->FrameCommandBuffer()->GetHandle());
        }
        if (capture) {
            renderer->RequestSwapchainCapture();
        }
        renderer->EndFrame();
        renderer->device->WaitIdle();
    }

    // Clears the normal G-buffer's alpha in a rectangle: no surface data there.
    static std::function<void(VkCommandBuffer)> DropNormals(VkRect2D rect) {
        return [rect](VkCommandBuffer cmd) {
            VkClearAttachment clear{};
            clear.aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
            clear.colorAttachment = 1;
            clear.clearValue.color = {{0.5f, 1.0f, 0.5f, 0.0f}};
            const VkClearRect area{rect, 0, 1};
            vkCmdClearAttachments(cmd, 1, &clear, 1, &area);
        };
    }

    // An RGBA16F image in the given layout (shader-read-only or general), as floats.
    std::vector<glm::vec4> ReadHalfImage(VkImage image, std::uint32_t w, std::uint32_t h,
                                         VkImageLayout layout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL) {
        return ReadHalfTexels(*renderer->device, image, w, h, layout,
                              VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT,
                              VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT | VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT);
    }

    // A camera from eye to target at the window's aspect.
    RTCamera WindowCamera(const glm::vec3& eye, const glm::vec3& target) const {
        return RTLookAt(eye, target, static_cast<float>(windowWidth), static_cast<float>(windowHeight));
    }

    // The pixel a world point lands on.
    glm::ivec2 PixelOf(const RTCamera& camera, const glm::vec3& point) const {
        const glm::vec4 clip = camera.viewProj * glm::vec4(point, 1.0f);
        const glm::vec2 ndc = glm::vec2(clip) / clip.w;
        return {static_cast<int>((ndc.x * 0.5f + 0.5f) * static_cast<float>(windowWidth)),
                static_cast<int>((ndc.y * 0.5f + 0.5f) * static_cast<float>(windowHeight))};
    }

    glm::vec4 At(const std::vector<glm::vec4>& texels, glm::ivec2 pixel) const {
        return texels.at(static_cast<std::size_t>(pixel.y) * static_cast<std::size_t>(windowWidth) +
                         static_cast<std::size_t>(pixel.x));
    }

    rhi::SceneUBO LastUniforms() {
        rhi::SceneUBO ubo{};
        EXPECT_TRUE(renderer->sceneBuffers[lastSlot].sceneUniforms->ReadbackData(&ubo, sizeof(ubo), 0));
        return ubo;
    }

    std::uint32_t lastSlot = 0;

private:
    void MakeTracedEffects() {
        std::vector<std::pair<bool rhi::RendererSettings::*, bool>> before;
        for (bool rhi::RendererSettings::* const effect : TracedEffects()) {
            before.emplace_back(effect, renderer->settings.*effect);
            renderer->settings.*effect = true;
        }
        renderer->CreateWantedFeatures();
        for (const auto& [effect, value] : before) {
            renderer->settings.*effect = value;
        }
    }

    static inline std::vector<LogCapture::Line> s_startLog;
};

}  // namespace kavo::test
