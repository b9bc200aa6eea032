// Models in the running engine under Xvfb: the GPU skinning commands through
// --exec, and scene entities that name a model file drawn from its mesh.

#include <gtest/gtest.h>

#include <glm/mat4x4.hpp>

#include <string>
#include <vector>

#include "engine/app/frame/frame_camera.h"
#include "engine/rhi/camera_projection.h"
#include "tests/common/engine_process.h"
#include "tests/common/image_compare.h"
#include "tests/common/model_fixtures.h"
#include "tests/common/temp_dir.h"
#include "tests/common/text_order.h"
#include "tests/common/validation_log.h"
#include "tests/common/xvfb_display.h"

namespace kavo::test {
namespace {

// Runs the windowed engine on small inputs and checks what models leave behind in its log and in a
// captured picture. One test reads the replies of the skinning commands. The other writes a
// project with a model and a scene, runs it, counts import lines, then projects known world
// positions through the engine's own default camera to find which pixels to sample. That second
// half relies on the engine drawing the capture with the same camera that the projection helper
// asks for.
std::size_t CountOf(const std::string& text, const std::string& line) {
    std::size_t n = 0;
    // The search resumes one character after each hit, not after the whole match, so overlapping
    // matches would count too.
    for (std::size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) {
        ++n;
    }
    return n;
}

TEST(EngineModelsTest, SkinningCommandsRunThroughExecAndFallBackToTheGraphicsQueue) {
    ASSERT_TRUE(XvfbDisplay::Ensure());
    EngineInstall install;
    const ProcessResult r = install.Run({"--frames=3", "--exec=r.async;r.async.skintest;r.async.skinning.check"},
                                        {.timeoutMs = 180000, .extraEnv = {kValidationLayerEnv}});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string log = install.ReadLog();
    // The device reports no async queue, so the skin test has to pass by way of the graphics
    // queue: both paths must give the same position, (5.50,-0.50,-0.50). The last command replies
    // "not armed", which is the expected answer here and not a failure.
    ExpectInOrder(
        log, {"[Rendering] GPU skinning pipeline online\n",
              "--exec: r.async -> r.async: device async queue=no (falls back to graphics), plan batches=3, async "
              "batches=1, semaphore edges=2\n",
              "[Rendering] Skinned mesh registered: id 9 (24 verts, 1 bones)\n",
              "--exec: r.async.skintest -> r.async.skintest: dedicated queue=no(fallback to graphics) | "
              "gfx=(5.50,-0.50,-0.50) async=(5.50,-0.50,-0.50) | async==gfx:yes skinned-correctly:yes -> PASS\n",
              "--exec: r.async.skinning.check -> r.async.skinning.check: not armed\n"});
    ExpectValidationClean(log);
    EXPECT_EQ(log.find("Vulkan error"), std::string::npos) << log;
}

// Where a world point lands in a capture from the engine's default camera.
glm::ivec2 ProjectToPixel(const glm::vec3& point, int width, int height) {
    // Passing nullptr asks for the camera the engine uses when the scene supplies none, which
    // holds for the scene written below.
    const app::FrameCamera camera = app::ChooseFrameCamera(nullptr);
    const glm::mat4 projection =
        rhi::MakeCameraProjection(camera.fieldOfView, static_cast<float>(width), static_cast<float>(height));
    const glm::vec4 clip = projection * camera.view * glm::vec4(point, 1.0f);
    // The divide by w brings the point into the -1..1 range; it is only meaningful for a point in
    // front of the camera, as w is not checked.
    const glm::vec2 ndc = glm::vec2(clip) / clip.w;
    // Maps -1..1 onto the picture: at width 1280 an x of 0.5 becomes 0.75 * 1280 = 960. An x of
    // exactly 1 gives 1280, one past the last column, so callers must check the range. There is no
    // flip of y, so the projection must already have y growing downwards.
    return {static_cast<int>((ndc.x * 0.5f + 0.5f) * static_cast<float>(width)),
            static_cast<int>((ndc.y * 0.5f + 0.5f) * static_cast<float>(height))};
}

TEST(EngineModelsTest, EntitiesNamingOneModelShareItsImportAndAreBothDrawn) {
    ASSERT_TRUE(XvfbDisplay::Ensure());
    EngineInstall install;
    // The folder and base name must agree with the "p/Models/panel.gltf" path in the scene. The
    // strong red makes the panels easy to tell from their surroundings.
    WriteQuadModel(install.Dir() / "p" / "Models", "panel", {0.9f, 0.05f, 0.05f, 1.0f});
    WriteTestFile(install.Dir() / "p" / "models.kavoproj",
                  R"({"name": "Models", "settings": {"startupScene": "p/models.kavoscene"}})");
    // Left and Right name the same file, at x = -4 and x = 4. Lost names a file that is never
    // written and stands between them at x = 0, so a substitute drawn in its place would show up
    // in the gap.
    WriteTestFile(install.Dir() / "p" / "models.kavoscene", R"({"version": 2, "entities": [
        {"Name": "Left", "Transform": {"position": [-4, 2, 2], "rotation": [1, 0, 0, 0], "scale": [3, 3, 3]},
         "MeshAsset": "p/Models/panel.gltf"},
        {"Name": "Right", "Transform": {"position": [4, 2, 2], "rotation": [1, 0, 0, 0], "scale": [3, 3, 3]},
         "MeshAsset": "p/Models/panel.gltf"},
        {"Name": "Lost", "Transform": {"position": [0, 2, 2], "rotation": [1, 0, 0, 0], "scale": [3, 3, 3]},
         "MeshAsset": "p/Models/lost.gltf"},
        {"Name": "Sun", "Transform": {"position": [0, 0, 0], "rotation": [1, 0, 0, 0], "scale": [1, 1, 1]},
         "DirectionalLight": {"direction": [0.3, 0.6, -0.7], "color": [1, 1, 1], "intensity": 2.0,
                              "castShadows": false}}]})");
    const ProcessResult r = install.Run({"--project=p/models.kavoproj", "--frames=10", "--screenshot=shot.png"},
                                        {.timeoutMs = 180000, .extraEnv = {kValidationLayerEnv}});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string log = install.ReadLog();
    // Exactly one load for two entities shows the import is shared; a count of 2 would mean one
    // import per entity.
    EXPECT_EQ(CountOf(log, "[Rendering] Loaded model 'p/Models/panel.gltf': 1 meshes, 2 materials, 0 animations"),
              1u)
        << log;
    EXPECT_EQ(CountOf(log, "[Rendering] MeshAsset: imported 'p/Models/panel.gltf' -> mesh 9 (4 verts, 1 submeshes)"),
              1u)
        << log;
    // One line over ten frames: the failed lookup must not be reported again on every frame.
    EXPECT_EQ(CountOf(log, "[Rendering] MeshAsset: model 'p/Models/lost.gltf' not found"), 1u) << log;
    ExpectValidationClean(log);

    const RgbaImage shot = LoadPng(install.Dir() / "shot.png");
    // Fatal, because the projection and the pixel index below both need real picture dimensions.
    ASSERT_GT(shot.width, 0) << "no capture";
    const auto pixel = [&shot](glm::ivec2 at) {
        // Four bytes per pixel, row after row: in a picture 1280 wide, the pixel (2, 1) starts at
        // byte (1280 + 2) * 4 = 5128.
        const std::size_t i = (static_cast<std::size_t>(at.y) * shot.width + at.x) * 4;
        return glm::ivec3(shot.pixels[i], shot.pixels[i + 1], shot.pixels[i + 2]);
    };
    // Compares channels by ratio so that lighting may darken the panel: (100, 40, 40) counts as
    // red, but grey (100, 100, 100) and the nearly black (50, 0, 0) do not.
    const auto red = [](glm::ivec3 c) { return c.r > 60 && c.r > 2 * c.g && c.r > 2 * c.b; };
    for (const float x : {-4.0f, 4.0f}) {
        const glm::ivec2 at = ProjectToPixel({x, 2.0f, 2.0f}, shot.width, shot.height);
        // Has to come before the pixel is read, since the lambda does no bounds check of its own.
        ASSERT_TRUE(at.x >= 0 && at.x < shot.width && at.y >= 0 && at.y < shot.height);
        const glm::ivec3 c = pixel(at);
        EXPECT_TRUE(red(c)) << "panel at x=" << x << " shows " << c.r << "," << c.g << "," << c.b;
    }
    // Between the panels, where the missing model would stand, nothing red.
    const glm::ivec3 middle = pixel(ProjectToPixel({0.0f, 2.0f, 2.0f}, shot.width, shot.height));
    EXPECT_FALSE(red(middle)) << middle.r << "," << middle.g << "," << middle.b;
}

}  // namespace
}  // namespace kavo::test
