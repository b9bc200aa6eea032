// The GPU particle pool's dispatch size and the draw's camera vectors, which
// the renderer derives on the CPU each frame.

#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include "engine/rhi/camera_projection.h"
#include "engine/rhi/private/particles/gpu_particle_push_constants.h"

namespace kavo::test {
namespace {

TEST(GPUParticlePushConstantsTest, GroupsCoverEveryParticleWithTwoHundredFiftySixPerGroup) {
    struct Case {
        std::uint32_t count;
        std::uint32_t groups;
    };
    const Case cases[] = {{0, 0}, {1, 1}, {255, 1}, {256, 1}, {257, 2}, {1000, 4}, {4096, 16}};
    for (const Case& c : cases) {
        EXPECT_EQ(rhi::GPUParticleGroupCount(c.count), c.groups) << c.count;
    }
}

// The engine's projection flips y, so the inverse at depth 0.5 gives the
// view's right axis and the view's down axis, whatever the camera's pose and
// the window's shape.
TEST(GPUParticlePushConstantsTest, CameraVectorsAreTheScreenAxesInWorldSpace) {
    struct Case {
        glm::vec3 eye, target, up;
        float width, height;
    };
    const Case cases[] = {
        {{0.0f, 1.0f, -4.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, 128.0f, 72.0f},
        {{3.0f, 4.0f, 5.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, 64.0f, 64.0f},
        {{-2.0f, 0.5f, 1.0f}, {1.0f, 0.0f, -3.0f}, {0.3f, 1.0f, 0.0f}, 40.0f, 90.0f},
    };
    for (const Case& c : cases) {
        const glm::mat4 view = glm::lookAtLH(c.eye, c.target, c.up);
        const glm::mat4 viewProj = rhi::MakeCameraProjection(60.0f, c.width, c.height) * view;
        const rhi::GPUParticlePushConstants push = rhi::MakeGPUParticlePushConstants(viewProj, 0.05f, 0.5f);
        const glm::vec3 right(view[0][0], view[1][0], view[2][0]);
        const glm::vec3 down = -glm::vec3(view[0][1], view[1][1], view[2][1]);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(push.cameraRight[i], right[i], 1e-4f) << "eye " << c.eye.x << " axis " << i;
            EXPECT_NEAR(push.cameraUp[i], down[i], 1e-4f) << "eye " << c.eye.x << " axis " << i;
        }
        EXPECT_EQ(push.viewProjection, viewProj);
        EXPECT_EQ(push.stretch, 0.05f);
        EXPECT_EQ(push.softRange, 0.5f);
        EXPECT_EQ(push._pad0, 0.0f);
        EXPECT_EQ(push._pad1, 0.0f);
    }
}

}  // namespace
}  // namespace kavo::test
