// The decal draw of the scene pass on lavapipe: a red decal box in front of
// the camera turns its pixels red, and once the update that expires it has
// run the same pixels are the scene's own again.

#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/ecs/world.h"
#include "engine/rhi/camera_projection.h"
#include "engine/rhi/particles/decals/decal_manager.h"
#include "tests/common/temp_dir.h"
#include "tests/rhi/windowed_renderer.h"

namespace kavo::test {
namespace {

constexpr int kWidth = 128;
constexpr int kHeight = 96;

class DecalDrawTest : public WindowedRendererTest {
protected:
    void SetUp() override {
        windowWidth = kWidth;
        windowHeight = kHeight;
        WindowedRendererTest::SetUp();
        ASSERT_TRUE(InitializeRenderer());
        // Only the decal is under test: TAA's jitter and history would make
        // two frames of the same scene differ.
        renderer->settings.taa = false;
    }

    /// Three frames, each handed the decal list (when given) before the
    /// scene draw, as the main loop does; the last one's capture as RGBA.
    std::vector<std::uint8_t> Render(const std::vector<rhi::DecalDrawRecord>* list, const std::string& name) {
        const glm::vec3 eye(0.0f, 2.0f, -6.0f);
        const glm::mat4 viewProj = rhi::MakeCameraProjection(60.0f, kWidth, kHeight) *
                                   glm::lookAtLH(eye, glm::vec3(0.0f, 1.0f, 0.0f), glm::vec3(0.0f, 1.0f, 0.0f));
        for (int frame = 0; frame < 3; ++frame) {
            renderer->BeginFrame();
            renderer->sunDirection = glm::vec3(0.3f, 1.0f, -1.0f);  // lights the faces the camera sees
            renderer->decalDrawList = list;
            renderer->DrawScene(world, viewProj, eye, kNullEntity);
            EXPECT_EQ(renderer->decalDrawList, nullptr);  // forgotten: each frame hands it over anew
            if (frame == 2) {
                renderer->RequestSwapchainCapture();
            }
            renderer->EndFrame();
        }
        const std::string path = (dir.Path() / (name + ".png")).string();
        if (!renderer->CaptureSwapchainToPNG(path)) {
            ADD_FAILURE() << "capture failed";
            return {};
        }
        if (const char* keep = std::getenv("KAVO_KEEP_DECAL_PICTURE")) {
            std::filesystem::copy_file(path, std::string(keep) + "-" + name + ".png",
                                       std::filesystem::copy_options::overwrite_existing);
        }
        return DecodeWindowPicture(path);
    }

    core::World world;
    TempDir dir;
};

// Pixels, around the picture's centre, whose red exceeds green and blue by 40.
int RedPixelsNearCentre(const std::vector<std::uint8_t>& rgba) {
    int red = 0;
    for (int y = kHeight / 2 - 6; y < kHeight / 2 + 6; ++y) {
        for (int x = kWidth / 2 - 6; x < kWidth / 2 + 6; ++x) {
            const std::size_t at = (static_cast<std::size_t>(y) * kWidth + x) * 4;
            const int r = rgba[at];
            const int g = rgba[at + 1];
            const int b = rgba[at + 2];
            red += (r > g + 40 && r > b + 40) ? 1 : 0;
        }
    }
    return red;
}

TEST_F(DecalDrawTest, RedDecalIsDrawnUntilTheUpdateThatExpiresIt) {
    rhi::DecalManager decals;
    rhi::DecalEntry decal;
    decal.color = glm::vec4(1.0f, 0.0f, 0.0f, 1.0f);
    decal.lifetime = 1.0f;
    decal.model = glm::scale(glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, 1.0f, 0.0f)), glm::vec3(1.5f));
    decals.entries.push_back(decal);

    decals.Update(0.5f);
    const std::vector<std::uint8_t> with = Render(&decals.drawList, "with");
    ASSERT_FALSE(with.empty());
    EXPECT_EQ(RedPixelsNearCentre(with), 144);  // the whole 12 x 12 patch

    decals.Update(0.5f);  // reaches its lifetime
    ASSERT_TRUE(decals.drawList.empty());
    const std::vector<std::uint8_t> expired = Render(&decals.drawList, "expired");
    ASSERT_FALSE(expired.empty());
    EXPECT_EQ(RedPixelsNearCentre(expired), 0);
    // Nothing handed over draws nothing either: the same picture.
    const std::vector<std::uint8_t> none = Render(nullptr, "none");
    EXPECT_EQ(expired, none);
}

}  // namespace
}  // namespace kavo::test
