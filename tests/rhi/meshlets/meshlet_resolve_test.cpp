// The visibility-buffer resolve on lavapipe in an Xvfb window with the
// validation layer (and synchronisation validation where frames overlap):
// a scene of boxes and spheres with plain, textured and normal-mapped
// materials drawn by the static batch (forward) and through the meshlet path
// must give the same picture object by object, and the comparison must catch
// one object with a wrong material or position; the resize, the per-frame
// instance arrays and the hash colours of r.meshlet.colorize.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "engine/core/components/render_components.h"
#include "engine/core/components/transform.h"
#include "engine/core/console/console_system.h"
#include "engine/core/ecs/world.h"
#include "engine/rhi/camera_projection.h"
#include "engine/rhi/private/meshlets/meshlet_instance_gather.h"
#include "engine/rhi/private/meshlets/meshlet_renderer.h"
#include "engine/rhi/private/meshlets/meshlet_resolve_pipeline.h"
#include "engine/rhi/private/renderer_vulkan_objects.h"
#include "engine/rhi/private/vulkan/device/vulkan_swapchain.h"
#include "engine/rhi/private/vulkan/resources/vulkan_buffer.h"
#include "engine/rhi/renderer.h"
#include "engine/rhi/texture_desc.h"
#include "tests/common/image_compare.h"
#include "tests/common/log_capture.h"
#include "tests/common/mesh_entity.h"
#include "tests/common/temp_dir.h"
#include "tests/rhi/meshlets/meshlet_hash_colour.h"
#include "tests/rhi/synchronization_validation.h"
#include "tests/rhi/windowed_renderer.h"

namespace kavo::test {
namespace {

using rhi::GPUMeshletInstance;
using rhi::Renderer;

// Largest channel difference (of 255) between the forward and the resolved
// picture inside an object. Both paths shade with the same functions; what
// differs is how the surface point is found: the rasteriser interpolates the
// vertex outputs, the resolve rebuilds them from barycentrics of the
// reprojected triangle in 32-bit floats and samples textures with analytic
// instead of hardware gradients. On lavapipe that moves a pixel by at most a
// few units after tone mapping; a wrong material or position moves it by
// tens.
constexpr int kObjectTolerance = 6;
// Half the side of the square of pixels compared around an object's centre,
// kept inside the silhouette, where coverage is the same on both paths.
constexpr int kPatchRadius = 3;

const glm::vec3 kEye(5.0f, 7.0f, -8.0f);
const glm::vec3 kTarget(5.0f, 0.5f, 0.5f);

glm::mat4 Camera(int width, int height) {
    return rhi::MakeCameraProjection(60.0f, static_cast<float>(width), static_cast<float>(height)) *
           glm::lookAtLH(kEye, kTarget, glm::vec3(0.0f, 1.0f, 0.0f));
}

glm::ivec2 Project(const glm::mat4& viewProj, const glm::vec3& point, int width, int height) {
    const glm::vec4 clip = viewProj * glm::vec4(point, 1.0f);
    const glm::vec2 ndc = glm::vec2(clip) / clip.w;
    return {static_cast<int>((ndc.x * 0.5f + 0.5f) * static_cast<float>(width)),
            static_cast<int>((ndc.y * 0.5f + 0.5f) * static_cast<float>(height))};
}

std::array<int, 3> PixelAt(const RgbaImage& image, glm::ivec2 p) {
    const std::size_t at = (static_cast<std::size_t>(p.y) * image.width + p.x) * 4;
    return {image.pixels[at], image.pixels[at + 1], image.pixels[at + 2]};
}

// The largest channel difference over the patch around `centre`.
int PatchDifference(const RgbaImage& a, const RgbaImage& b, glm::ivec2 centre) {
    int worst = 0;
    for (int dy = -kPatchRadius; dy <= kPatchRadius; ++dy) {
        for (int dx = -kPatchRadius; dx <= kPatchRadius; ++dx) {
            const std::array<int, 3> pa = PixelAt(a, centre + glm::ivec2(dx, dy));
            const std::array<int, 3> pb = PixelAt(b, centre + glm::ivec2(dx, dy));
            for (int c = 0; c < 3; ++c) {
                worst = std::max(worst, std::abs(pa[c] - pb[c]));
            }
        }
    }
    return worst;
}

std::array<float, 3> HashColour(std::uint32_t m) {
    return MeshletHashColour(m);
}

// One object of the comparison scene.
struct SceneObject {
    const char* name;
    glm::vec3 position;
    std::uint32_t mesh;  // 0 box, 2 sphere
    core::MaterialParams material;
};

class MeshletResolveTest : public WindowedRendererTest {
protected:
    MeshletResolveTest() {
        windowWidth = 256;
        windowHeight = 160;
    }

    void SetUp() override {
        // The suite's tests start the renderer alike and each puts back the
        // size and textures it changed; the ones that watch what a start
        // leaves (no resolve pipeline until a frame draws it, the first
        // frame's slot) keep a renderer of their own.
        shareRendererInSuite = !freshStart;
        WindowedRendererTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        if (synchronizationValidation) {
            // Frames overlap on the GPU: the checks watch the resolve's reads
            // against the next frame's writes.
            KeepValidationLayerMapped();
            renderer->settings.deviceSynchronizationValidation = true;
        }
        LogCapture log;
        ASSERT_TRUE(InitializeRenderer());
        if (freshStart) {
            // Start-up makes the resolve's inputs; its pipeline waits for the
            // first frame that draws the resolve.
            EXPECT_FALSE(log.Has("Meshlet resolve pipeline online (deferred shade from VID)"));
            EXPECT_EQ(renderer->meshlets->ResolvePipeline(), nullptr);
            ASSERT_TRUE(renderer->meshlets->ResolvePipelinePending());
        }
        renderer->settings.taa = false;  // no jitter: both paths land on the same pixel centres
    }

    void TearDown() override {
        // A renderer handed on keeps no texture of this test.
        if (renderer && renderer->initialized) {
            for (const std::uint32_t texture : textures) {
                renderer->ReleaseGPUTexture(texture);
            }
        }
        WindowedRendererTest::TearDown();
    }

    std::uint32_t MakeTexture(const rhi::TextureDesc& desc) {
        const std::uint32_t texture = renderer->CreateGPUTexture(desc);
        if (texture != rhi::Renderer::kInvalidTextureId) {
            textures.push_back(texture);
        }
        return texture;
    }

    // A smooth 8 x 8 colour ramp (no hard edges for sub-texel differences
    // to flip) and a flat tangent-space normal map.
    void MakeTextures() {
        std::vector<std::uint8_t> ramp(8 * 8 * 4);
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 8; ++x) {
                std::uint8_t* p = &ramp[static_cast<std::size_t>(y * 8 + x) * 4];
                p[0] = static_cast<std::uint8_t>(60 + x * 25);
                p[1] = static_cast<std::uint8_t>(60 + y * 25);
                p[2] = 140;
                p[3] = 255;
            }
        }
        rhi::TextureDesc desc;
        desc.width = 8;
        desc.height = 8;
        desc.pixels = ramp.data();
        rampTexture = MakeTexture(desc);
        std::vector<std::uint8_t> flat(4 * 4 * 4);
        for (std::size_t i = 0; i < flat.size(); i += 4) {
            flat[i] = 128;
            flat[i + 1] = 128;
            flat[i + 2] = 255;
            flat[i + 3] = 255;
        }
        desc.width = 4;
        desc.height = 4;
        desc.format = rhi::Format::RGBA8Unorm;
        desc.pixels = flat.data();
        flatNormalTexture = MakeTexture(desc);
        ASSERT_NE(rampTexture, 0xFFFFFFFFu);
        ASSERT_NE(flatNormalTexture, 0xFFFFFFFFu);
    }

    std::vector<SceneObject> Objects() const {
        core::MaterialParams plain;
        plain.baseColor = glm::vec4(0.85f, 0.3f, 0.2f, 1.0f);
        plain.roughness = 0.35f;
        core::MaterialParams textured;
        textured.albedoMap = rampTexture;
        textured.metallic = 0.2f;
        core::MaterialParams normalMapped;
        normalMapped.baseColor = glm::vec4(0.3f, 0.75f, 0.4f, 1.0f);
        normalMapped.normalMap = flatNormalTexture;
        normalMapped.roughness = 0.7f;
        return {
            {"plain box", {2.0f, 0.75f, -1.0f}, 0, plain},
            {"textured box", {5.0f, 0.75f, -1.0f}, 0, textured},
            {"normal-mapped box", {8.0f, 0.75f, -1.0f}, 0, normalMapped},
            {"plain sphere", {2.0f, 0.75f, 2.5f}, 2, plain},
            {"textured sphere", {5.0f, 0.75f, 2.5f}, 2, textured},
            {"normal-mapped sphere", {8.0f, 0.75f, 2.5f}, 2, normalMapped},
        };
    }

    static void Populate(core::World& world, const std::vector<SceneObject>& objects) {
        for (const SceneObject& object : objects) {
            const EntityID entity = AddScaledMeshEntity(world, object.position, glm::vec3(1.5f),
                                                        core::MeshComponent{object.mesh, 0, true, false});
            world.AddComponent(entity, object.material);
        }
    }

    // Two frames of the world, the second captured.
    RgbaImage Render(core::World& world, bool meshlets, const std::string& name) {
        renderer->settings.meshletDemo = meshlets;
        renderer->settings.meshletStatic = meshlets;
        const glm::mat4 viewProj = Camera(windowWidth, windowHeight);
        for (int frame = 0; frame < 2; ++frame) {
            renderer->BeginFrame();
            EXPECT_TRUE(renderer->IsFrameBegun());
            renderer->DrawScene(world, viewProj, kEye, kNullEntity);
            if (frame == 1) {
                renderer->RequestSwapchainCapture();
            }
            renderer->EndFrame();
        }
        const auto path = dir.Path() / (name + ".png");
        EXPECT_TRUE(renderer->CaptureSwapchainToPNG(path.string()));
        return LoadPng(path);
    }

    // Names of the objects whose centre patch differs beyond the tolerance.
    std::vector<std::string> Mismatches(const RgbaImage& forward, const RgbaImage& resolved,
                                        const std::vector<SceneObject>& objects) const {
        std::vector<std::string> names;
        const glm::mat4 viewProj = Camera(forward.width, forward.height);
        for (const SceneObject& object : objects) {
            // The middle of a box's top; on a sphere the point facing the
            // camera, well inside the outline and away from the pole, where
            // the texture coordinates of the fan meet.
            const glm::vec3 surface =
                object.mesh == 0 ? object.position + glm::vec3(0.0f, 0.75f, 0.0f)
                                 : object.position + 0.75f * glm::normalize(kEye - object.position);
            const glm::ivec2 centre = Project(viewProj, surface, forward.width, forward.height);
            const int difference = PatchDifference(forward, resolved, centre);
            if (difference > kObjectTolerance) {
                names.push_back(std::string(object.name) + " differs by " + std::to_string(difference));
            }
        }
        return names;
    }

    bool synchronizationValidation = false;
    /// Whether the test starts a renderer of its own and checks what the start left.
    bool freshStart = false;
    std::vector<std::uint32_t> textures;
    std::uint32_t rampTexture = 0;
    std::uint32_t flatNormalTexture = 0;
    TempDir dir;
};

TEST_F(MeshletResolveTest, ResolvedSceneMatchesForwardObjectByObject) {
    MakeTextures();
    const std::vector<SceneObject> objects = Objects();
    core::World world;
    Populate(world, objects);
    const RgbaImage forward = Render(world, false, "forward");
    const RgbaImage resolved = Render(world, true, "resolved");
    ASSERT_EQ(forward.width, windowWidth);
    ASSERT_EQ(resolved.width, windowWidth);
    // Every entity went through the meshlet path, not the static batch.
    world.ForEach<Transform, core::MeshComponent>([this](EntityID entity, Transform&, core::MeshComponent&) {
        EXPECT_TRUE(renderer->meshlets->IsDrawn(entity));
    });
    EXPECT_EQ(Mismatches(forward, resolved, objects), std::vector<std::string>{});
    // Over the whole picture only a few pixels may differ more: silhouette
    // pixels whose coverage flips, and the sphere's poles, where the texture
    // coordinates of a triangle fan jump.
    const ImageDifference whole = CompareImages(forward, resolved, kObjectTolerance);
    EXPECT_TRUE(whole.sameSize);
    EXPECT_LE(whole.fractionOver * forward.width * forward.height, 24.0);
    // Pixels without meshlet geometry keep what the forward passes drew.
    for (const glm::ivec2 corner : {glm::ivec2(2, 2), glm::ivec2(windowWidth - 3, 2),
                                    glm::ivec2(2, windowHeight - 3), glm::ivec2(windowWidth - 3, windowHeight - 3)}) {
        EXPECT_EQ(PixelAt(forward, corner), PixelAt(resolved, corner)) << corner.x << "," << corner.y;
    }

    // The comparison catches one object drawn with a wrong material or at a
    // wrong place, and only that object.
    struct Broken {
        const char* what;
        std::size_t index;
        void (*breakIt)(SceneObject&);
    };
    const Broken broken[] = {
        {"wrong material", 1, [](SceneObject& o) { o.material.baseColor = glm::vec4(0.2f, 0.2f, 0.9f, 1.0f); }},
        {"wrong position", 3, [](SceneObject& o) { o.position += glm::vec3(0.0f, 0.0f, 1.2f); }},
    };
    for (const Broken& b : broken) {
        std::vector<SceneObject> wrong = objects;
        b.breakIt(wrong[b.index]);
        core::World brokenWorld;
        Populate(brokenWorld, wrong);
        const RgbaImage picture = Render(brokenWorld, true, std::string("broken-") + std::to_string(b.index));
        const std::vector<std::string> found = Mismatches(forward, picture, objects);
        ASSERT_EQ(found.size(), 1u) << b.what;
        EXPECT_EQ(found[0].rfind(objects[b.index].name, 0), 0u) << b.what << ": " << found[0];
    }
}

// The pipeline is made by the first frame with r.meshlet_demo on, before that
// frame draws the resolve: the command replies as it always did, frames
// without the demo make nothing, and the first frame with it already shows
// every object through the resolve.
class MeshletResolveStartTest : public MeshletResolveTest {
protected:
    MeshletResolveStartTest() { freshStart = true; }
};

TEST_F(MeshletResolveStartTest, ThePipelineIsMadeByTheFirstFrameThatDrawsTheResolve) {
    MakeTextures();
    const std::vector<SceneObject> objects = Objects();
    core::World world;
    Populate(world, objects);
    LogCapture log;
    const RgbaImage forward = Render(world, false, "forward");
    EXPECT_EQ(renderer->meshlets->ResolvePipeline(), nullptr) << "no frame drew the resolve";

    core::ConsoleSystem& console = core::ConsoleSystem::Get();
    EXPECT_EQ(console.Execute("r.meshlet_demo 1"), "r.meshlet_demo = 1");
    EXPECT_EQ(console.Execute("r.meshlet.static 1"), "r.meshlet.static = 1");
    EXPECT_EQ(renderer->meshlets->ResolvePipeline(), nullptr) << "the command only stores the setting";
    const glm::mat4 viewProj = Camera(windowWidth, windowHeight);
    renderer->BeginFrame();
    renderer->DrawScene(world, viewProj, kEye, kNullEntity);
    renderer->RequestSwapchainCapture();
    renderer->EndFrame();
    EXPECT_NE(renderer->meshlets->ResolvePipeline(), nullptr);
    EXPECT_FALSE(renderer->meshlets->ResolvePipelinePending());
    const auto path = dir.Path() / "first.png";
    ASSERT_TRUE(renderer->CaptureSwapchainToPNG(path.string()));
    world.ForEach<Transform, core::MeshComponent>([this](EntityID entity, Transform&, core::MeshComponent&) {
        EXPECT_TRUE(renderer->meshlets->IsDrawn(entity));
    });
    EXPECT_EQ(Mismatches(forward, LoadPng(path), objects), std::vector<std::string>{});

    // Made once: later frames and a second call find it.
    (void)Render(world, true, "later");
    EXPECT_TRUE(rhi::MakeMeshletResolvePipeline(*renderer));
    std::size_t lines = 0;
    for (const LogCapture::Line& line : log.Lines()) {
        lines += line.message == "Meshlet resolve pipeline online (deferred shade from VID)" ? 1 : 0;
    }
    EXPECT_EQ(lines, 1u);
}

// After a resize the resolve reads the new id image: the pictures still agree.
TEST_F(MeshletResolveTest, ResizeKeepsTheResolveWorking) {
    MakeTextures();
    const std::vector<SceneObject> objects = Objects();
    core::World world;
    Populate(world, objects);
    windowWidth = 200;
    windowHeight = 136;
    SDL_SetWindowSize(window, windowWidth, windowHeight);
    renderer->Resize(200, 136);
    ASSERT_EQ(renderer->meshlets->VisibilityExtent().width, 200u);
    const RgbaImage forward = Render(world, false, "resized-forward");
    const RgbaImage resolved = Render(world, true, "resized-resolved");
    ASSERT_EQ(resolved.width, 200);
    EXPECT_EQ(Mismatches(forward, resolved, objects), std::vector<std::string>{});
    // Back to the suite's size, at which the next test takes the renderer over.
    windowWidth = 256;
    windowHeight = 160;
    SDL_SetWindowSize(window, windowWidth, windowHeight);
    renderer->Resize(256, 160);
}

// Triplanar mapping without a normal map still bends the surface by the
// detail normal map through the tangent frame: a box top with a detail
// normal leaning one way shades the same with and without a triplanar scale
// (every other slot it reads is the white fallback, the same either way),
// and differently from the box whose detail normal leans the other way.
TEST_F(MeshletResolveTest, TriplanarWithoutANormalMapStillAppliesTheDetailNormal) {
    // A constant tangent-space normal about 55 degrees off the surface,
    // leaning along +tangent +bitangent (or the opposite way).
    const auto leaning = [this](std::uint8_t xy) {
        std::vector<std::uint8_t> pixels(4 * 4 * 4);
        for (std::size_t i = 0; i < pixels.size(); i += 4) {
            pixels[i] = xy;
            pixels[i + 1] = xy;
            pixels[i + 2] = 128;
            pixels[i + 3] = 255;
        }
        rhi::TextureDesc desc;
        desc.width = 4;
        desc.height = 4;
        desc.format = rhi::Format::RGBA8Unorm;
        desc.pixels = pixels.data();
        return MakeTexture(desc);
    };
    const std::uint32_t leanOneWay = leaning(255);
    const std::uint32_t leanOtherWay = leaning(0);
    ASSERT_NE(leanOneWay, 0xFFFFFFFFu);
    ASSERT_NE(leanOtherWay, 0xFFFFFFFFu);

    core::MaterialParams oneWay;
    oneWay.baseColor = glm::vec4(0.4f, 0.4f, 0.4f, 1.0f);
    oneWay.roughness = 0.6f;
    oneWay.detailNormalMap = leanOneWay;
    oneWay.detailTiling = 1.0f;
    core::MaterialParams otherWay = oneWay;
    otherWay.detailNormalMap = leanOtherWay;
    core::MaterialParams triplanar = oneWay;
    triplanar.triplanarScale = 0.5f;
    ASSERT_EQ(triplanar.normalMap, 0u);

    const glm::vec3 position(5.0f, 0.75f, -1.0f);
    const auto render = [&](const core::MaterialParams& material, const char* name) {
        core::World world;
        Populate(world, {{name, position, 0, material}});
        return Render(world, true, name);
    };
    const RgbaImage one = render(oneWay, "detail-one-way");
    const RgbaImage other = render(otherWay, "detail-other-way");
    const RgbaImage withTriplanar = render(triplanar, "detail-one-way-triplanar");
    const glm::ivec2 top =
        Project(Camera(windowWidth, windowHeight), position + glm::vec3(0.0f, 0.75f, 0.0f), windowWidth, windowHeight);
    EXPECT_GT(PatchDifference(one, other, top), kObjectTolerance);
    EXPECT_LE(PatchDifference(one, withTriplanar, top), 2);
}

class MeshletResolveSyncTest : public MeshletResolveTest {
protected:
    MeshletResolveSyncTest() {
        synchronizationValidation = true;
        freshStart = true;  // a start of its own, and its first frames
    }
};

// Two frames in flight each shade from their own slot's instance array: a
// moving object leaves frame slot 0's records alone while slot 1's frame
// writes the new place.
TEST_F(MeshletResolveSyncTest, EachFrameSlotKeepsItsOwnInstanceRecords) {
    core::World world;
    const EntityID box = AddMeshEntity(world, glm::vec3(4.0f, 0.5f, 0.0f), core::MeshComponent{0, 0, true, false});
    renderer->settings.meshletDemo = true;
    renderer->settings.meshletStatic = true;
    const glm::mat4 viewProj = Camera(windowWidth, windowHeight);
    std::array<glm::vec3, 2> places{glm::vec3(4.0f, 0.5f, 0.0f), glm::vec3(6.0f, 0.5f, 0.0f)};
    for (std::uint32_t frame = 0; frame < 2; ++frame) {
        ASSERT_EQ(renderer->frameIndex, frame);
        world.GetComponent<Transform>(box)->position = places[frame];
        renderer->BeginFrame();
        renderer->DrawScene(world, viewProj, kEye, kNullEntity);
        renderer->EndFrame();
    }
    renderer->device->WaitIdle();
    for (std::uint32_t slot = 0; slot < 2; ++slot) {
        GPUMeshletInstance first;
        ASSERT_NE(renderer->meshlets->InstanceBuffers()[slot], nullptr);
        ASSERT_TRUE(renderer->meshlets->InstanceBuffers()[slot]->ReadbackData(&first, sizeof(first), 0));
        EXPECT_EQ(glm::vec3(first.model[3]), places[slot]) << "frame slot " << slot;
    }
    EXPECT_NE(renderer->meshlets->ResolveInputSets()[0], renderer->meshlets->ResolveInputSets()[1]);
}

// r.meshlet.colorize: the demo grid's spheres show flat hash colours, one
// per meshlet. Seen from the side, the sphere's meshlets are bands: rows of
// one flat colour, several bands over a sphere.
TEST_F(MeshletResolveTest, ColorizePaintsMeshletHashColours) {
    renderer->settings.meshletColorize = true;
    renderer->settings.meshletDemo = true;
    renderer->settings.meshletStatic = false;
    core::World world;
    const glm::vec3 eye(5.0f, 3.0f, -6.5f);
    const glm::mat4 viewProj =
        rhi::MakeCameraProjection(60.0f, static_cast<float>(windowWidth), static_cast<float>(windowHeight)) *
        glm::lookAtLH(eye, glm::vec3(5.0f, 1.0f, 0.0f), glm::vec3(0.0f, 1.0f, 0.0f));
    DrawFramesCapturingLast(world, viewProj, eye, 2);
    const auto path = dir.Path() / "colorize.png";
    ASSERT_TRUE(renderer->CaptureSwapchainToPNG(path.string()));
    const RgbaImage picture = LoadPng(path);
    const std::size_t sphereMeshlets = renderer->vk->meshletData[2].meshlets.size();
    ASSERT_GT(sphereMeshlets, 1u);
    // The composite tone-maps the HDR colour channel by channel with one
    // rising curve, so a shown pixel keeps the order of its hash colour's
    // channels.
    const auto order = [](float r, float g, float b) { return std::array<bool, 3>{r > g, g > b, r > b}; };
    std::set<std::array<bool, 3>> hashOrders;
    for (std::uint32_t m = 0; m < sphereMeshlets; ++m) {
        const std::array<float, 3> hash = HashColour(m);
        hashOrders.insert(order(hash[0], hash[1], hash[2]));
    }
    int spheres = 0;
    for (const GPUMeshletInstance& instance : rhi::MeshletDemoGrid(0)) {
        if (instance.meshID != 2) {
            continue;
        }
        ++spheres;
        const glm::ivec2 centre = Project(viewProj, glm::vec3(instance.model[3]), windowWidth, windowHeight);
        // Rows through the sphere's middle: a row of one colour over five
        // pixels (up to the composite's dither of a unit or two) is inside
        // one band.
        const auto near = [](const std::array<int, 3>& a, const std::array<int, 3>& b, int tolerance) {
            return std::abs(a[0] - b[0]) <= tolerance && std::abs(a[1] - b[1]) <= tolerance &&
                   std::abs(a[2] - b[2]) <= tolerance;
        };
        std::vector<std::array<int, 3>> bandColours;
        for (int dy = -4; dy <= 4; ++dy) {
            const std::array<int, 3> middle = PixelAt(picture, centre + glm::ivec2(0, dy));
            bool flat = true;
            for (int dx = -2; dx <= 2; ++dx) {
                flat = flat && near(PixelAt(picture, centre + glm::ivec2(dx, dy)), middle, 3);
            }
            if (!flat) {
                continue;
            }
            if (std::none_of(bandColours.begin(), bandColours.end(),
                             [&](const std::array<int, 3>& band) { return near(band, middle, 12); })) {
                bandColours.push_back(middle);
            }
            EXPECT_EQ(hashOrders.count(order(static_cast<float>(middle[0]), static_cast<float>(middle[1]),
                                             static_cast<float>(middle[2]))),
                      1u)
                << "row " << dy << " = " << middle[0] << " " << middle[1] << " " << middle[2];
        }
        EXPECT_GE(bandColours.size(), 3u) << "sphere at " << centre.x << "," << centre.y;
    }
    EXPECT_EQ(spheres, 4);
}

}  // namespace
}  // namespace kavo::test
