// Releasing renderer textures: retired ids, and the image, set and bindless
// slot freed only after the frames in flight.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/rhi/private/vulkan/resources/bindless_texture_registry.h"
#include "engine/rhi/private/vulkan/resources/vulkan_texture.h"
#include "tests/rhi/renderer_gpu_fixture.h"

namespace kavo::test {
namespace {

class RendererTextureReleaseTest : public RendererGpuTest {
protected:
    // Makes an 8x8 texture from 256 bytes that live only until this returns, so CreateGPUTexture
    // must be done with them by then.
    std::uint32_t MakeTexture() {
        const std::vector<std::uint8_t> pixels(8 * 8 * 4, 200);
        rhi::TextureDesc desc;
        desc.width = 8;
        desc.height = 8;
        desc.generateMips = true;
        desc.pixels = pixels.data();
        return renderer->CreateGPUTexture(desc);
    }
    // Counts entries that still own an image. A freed texture keeps its entry with an empty
    // pointer, so the size of the table would not show the release.
    std::size_t LiveTextures() const {
        std::size_t live = 0;
        for (const rhi::TextureEntry& entry : renderer->textureTable->Entries()) {
            live += entry.texture ? 1 : 0;
        }
        return live;
    }
};

TEST_F(RendererTextureReleaseTest, ReleasedTextureIsFreedAfterTheFramesInFlightAndItsIdRetired) {
    ASSERT_NE(renderer->textureTable->Bindless(), nullptr);
    const std::uint32_t first = MakeTexture();
    ASSERT_NE(first, rhi::Renderer::kInvalidTextureId);
    const std::int32_t slot = renderer->GetTextureBindlessSlot(first);
    ASSERT_GE(slot, 0);
    const std::size_t live = LiveTextures();
    // The number of the next unused slot grows only when no freed slot can be reused, which the
    // check after the second texture depends on.
    const std::uint32_t slotsHandedOut = renderer->textureTable->Bindless()->GetNextSlot();

    renderer->ReleaseGPUTexture(first);
    renderer->ReleaseGPUTexture(first);  // twice: one retirement
    // Frames recorded before the release may still sample it.
    for (std::uint32_t frame = 1; frame < rhi::Renderer::kFramesInFlight; ++frame) {
        renderer->FreeRetiredTextures();
        EXPECT_TRUE(renderer->textureTable->Entries()[first].texture) << frame;
    }
    renderer->FreeRetiredTextures();
    EXPECT_FALSE(renderer->textureTable->Entries()[first].texture);
    EXPECT_EQ(renderer->GetTextureBindlessSlot(first), -1);
    EXPECT_EQ(LiveTextures(), live - 1);
    // Empty after one round of frames, so the second release did not queue the texture again.
    EXPECT_FALSE(renderer->textureTable->HasRetired());

    // A new texture gets a new id and the freed slot.
    const std::uint32_t second = MakeTexture();
    // Ids are not reused, so an old id held elsewhere cannot come to mean another texture. Slots
    // are reused.
    EXPECT_EQ(second, first + 1);
    EXPECT_EQ(renderer->GetTextureBindlessSlot(second), slot);
    EXPECT_EQ(renderer->textureTable->Bindless()->GetNextSlot(), slotsHandedOut);

    // The white fallback, unknown ids and retired ids are left alone.
    for (const std::uint32_t id :
         {renderer->textureTable->WhiteId(), first, 1u << 30, rhi::Renderer::kInvalidTextureId}) {
        renderer->ReleaseGPUTexture(id);
    }
    // None of those calls queued anything, so the white texture cannot be freed later.
    EXPECT_FALSE(renderer->textureTable->HasRetired());
    EXPECT_TRUE(renderer->textureTable->Entries()[renderer->textureTable->WhiteId()].texture);
    renderer->ReleaseGPUTexture(second);
    for (std::uint32_t frame = 0; frame < rhi::Renderer::kFramesInFlight; ++frame) {
        renderer->FreeRetiredTextures();
    }
}

TEST_F(RendererTextureReleaseTest, ReplacingATextureAHundredTimesKeepsTexturesAndSlotsFlat) {
    std::uint32_t current = MakeTexture();
    ASSERT_NE(current, rhi::Renderer::kInvalidTextureId);
    const std::size_t live = LiveTextures();
    const std::uint32_t slotsHandedOut = renderer->textureTable->Bindless()->GetNextSlot();
    for (int run = 0; run < 100; ++run) {
        const std::uint32_t next = MakeTexture();
        ASSERT_NE(next, rhi::Renderer::kInvalidTextureId);
        renderer->ReleaseGPUTexture(current);
        current = next;
        // Each old texture is released before this call and freed by the next run's call, so one
        // release is pending when a new texture is made.
        renderer->FreeRetiredTextures();  // one frame per replacement
    }
    // The last release waits for one more frame; everything older is gone.
    EXPECT_EQ(LiveTextures(), live + 1);
    // While a replacement is made, the current texture and the one still waiting hold slots too.
    // That is three slots, one of them counted before the loop, so at most two are added; from the
    // third run on, freed slots are reused.
    EXPECT_LE(renderer->textureTable->Bindless()->GetNextSlot(), slotsHandedOut + 2);
    renderer->ReleaseGPUTexture(current);
    for (std::uint32_t frame = 0; frame < rhi::Renderer::kFramesInFlight; ++frame) {
        renderer->FreeRetiredTextures();
    }
    // The baseline counted the first texture, which is gone along with all its replacements, hence
    // one fewer.
    EXPECT_EQ(LiveTextures(), live - 1);
}

}  // namespace
}  // namespace kavo::test
