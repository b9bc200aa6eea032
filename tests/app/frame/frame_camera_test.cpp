// The camera a rendered frame looks through: the rig's, or the default one.
#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include "engine/app/frame/frame_camera.h"
#include "engine/gameplay/camera_manager.h"

namespace kavo::app {
namespace {

void ExpectNear(const glm::vec4& actual, const glm::vec4& expected) {
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(actual[i], expected[i], 1e-5f) << i;
    }
}

// The default camera: (0, 10, -15), looking along +Z tilted down by 0.3 rad.
void ExpectDefault(const FrameCamera& camera) {
    EXPECT_EQ(camera.position, glm::vec3(0.0f, 10.0f, -15.0f));
    EXPECT_EQ(camera.fieldOfView, 60.0f);
    const glm::vec3 ahead = camera.position + glm::vec3(0.0f, -std::sin(0.3f), std::cos(0.3f));
    ExpectNear(camera.view * glm::vec4(ahead, 1.0f), glm::vec4(0.0f, 0.0f, 1.0f, 1.0f));
}

TEST(FrameCameraTest, UsesTheRigOnlyForAnActiveEntryAbovePriorityZero) {
    ExpectDefault(ChooseFrameCamera(nullptr));

    gameplay::CameraManager rig;
    gameplay::CameraEntry editor;
    editor.name = "EditorCamera";
    editor.position = glm::vec3(0.0f, 10.0f, -15.0f);
    (void)rig.AddCamera(editor);
    rig.Update(0.016f);
    ExpectDefault(ChooseFrameCamera(&rig));  // priority 0 keeps the default

    gameplay::CameraEntry script;
    script.priority = 100;
    script.position = glm::vec3(3.0f, 2.0f, 1.0f);
    script.rotation = glm::angleAxis(glm::radians(90.0f), glm::vec3(0.0f, 1.0f, 0.0f));  // looks along +X
    script.fieldOfView = 75.0f;
    const std::uint32_t index = rig.AddCamera(script);
    rig.SetBlendTime(0.0f);
    rig.Update(0.016f);
    const FrameCamera camera = ChooseFrameCamera(&rig);
    EXPECT_EQ(camera.position, script.position);
    EXPECT_EQ(camera.fieldOfView, 75.0f);
    // The camera's own position is the view's origin; what it looks at lies on +Z.
    ExpectNear(camera.view * glm::vec4(script.position, 1.0f), glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));
    ExpectNear(camera.view * glm::vec4(script.position + glm::vec3(2.0f, 0.0f, 0.0f), 1.0f),
               glm::vec4(0.0f, 0.0f, 2.0f, 1.0f));

    rig.GetCameras()[index].active = false;
    rig.Update(0.016f);
    ExpectDefault(ChooseFrameCamera(&rig));
}

}  // namespace
}  // namespace kavo::app
