/*
 * Runs buffers on a real device through creation with initial bytes, mapping, writing, reading
 * back and refused requests, then checks on its own how usage bits become Vulkan flags. The
 * fixture can replace the device's memory type chooser, which steers a buffer onto the direct,
 * staged or fallback path whatever memory the machine has. A chooser must be set before
 * CreateBuffer, because the memory is picked there. Tests that check messages start their log
 * capture before the call that logs.
 */
#include "engine/rhi/private/vulkan/resources/vulkan_buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>

#include "engine/rhi/buffer_usage.h"
#include "tests/common/log_capture.h"
#include "tests/rhi/rhi_test_support.h"

namespace kavo::test {
namespace {

using namespace rhi::vulkan;
namespace Usage = rhi::BufferUsage;

class VulkanBufferTest : public RhiDeviceTest {
protected:
    void TearDown() override {
        // The choosers set by these tests may capture the fixture, so the device drops them before
        // the base class tears down.
        device->SetMemoryTypeChooser(nullptr);
        RhiDeviceTest::TearDown();
    }
    // Makes DEVICE_LOCAL requests land on memory the buffer must treat as not
    // host-visible, as on a discrete GPU; other requests choose normally.
    void PretendDiscreteGpu() {
        device->SetMemoryTypeChooser([this](std::uint32_t bits, VkMemoryPropertyFlags required) {
            // The index comes from a real search for the same request, so the allocation itself is
            // valid. Only the reported flags are altered: leaving out HOST_VISIBLE is what sends
            // the buffer down the staged path.
            MemoryTypeChoice choice;
            choice.index = FindMemoryType(device->GetPhysicalDevice(), bits, required);
            choice.flags = required == VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT
                               ? VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT
                               : VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
            return choice;
        });
    }
};

// The bytes count up from `start` and wrap after 255: Pattern(1000, 3) holds 255 at index 252 and
// 0 at index 253.
std::vector<std::uint8_t> Pattern(std::size_t size, std::uint8_t start) {
    std::vector<std::uint8_t> bytes(size);
    std::iota(bytes.begin(), bytes.end(), start);
    return bytes;
}

TEST_F(VulkanBufferTest, GpuOnlyOnUnifiedMemoryIsWrittenDirectly) {
    const auto data = Pattern(1000, 3);
    auto buffer = device->CreateBuffer(Usage::Vertex | Usage::Storage | Usage::GpuOnly, data.size(), data.data());
    ASSERT_NE(buffer, nullptr);
    EXPECT_TRUE(buffer->IsHostVisible());
    EXPECT_EQ(buffer->GetSize(), 1000u);
    // No pending upload shows that the initial bytes were written straight into the memory,
    // without a staging copy.
    EXPECT_EQ(device->GetPendingUploadCount(), 0u);
    std::vector<std::uint8_t> back(data.size());
    ASSERT_TRUE(buffer->ReadbackData(back.data(), back.size(), 0));
    EXPECT_EQ(back, data);
    std::vector<std::uint8_t> middle(10);
    // A readback from the middle must honour its offset: bytes 500 to 509 hold 247 to 255 and then
    // 0.
    ASSERT_TRUE(buffer->ReadbackData(middle.data(), middle.size(), 500));
    EXPECT_EQ(middle, std::vector<std::uint8_t>(data.begin() + 500, data.begin() + 510));
}

TEST_F(VulkanBufferTest, MappingIsKeptAndReused) {
    auto buffer = device->CreateBuffer(Usage::Uniform, 64, nullptr);
    ASSERT_NE(buffer, nullptr);
    buffer->Unmap();  // unmapped: nothing happens
    void* first = buffer->Map();
    ASSERT_NE(first, nullptr);
    // Vulkan forbids mapping memory that is already mapped, so a second Map has to return the
    // pointer it kept.
    EXPECT_EQ(buffer->Map(), first);
    // A write must not invalidate the caller's pointer.
    const std::uint32_t value = 0xCAFEF00D;
    buffer->UpdateData(&value, 4, 8);
    EXPECT_TRUE(buffer->IsMapped());
    std::uint32_t seen = 0;
    // Reading through the old pointer, at the offset of 8 given to the write, shows both that the
    // mapping survived and that the write landed in it.
    std::memcpy(&seen, static_cast<std::uint8_t*>(first) + 8, 4);
    EXPECT_EQ(seen, value);
    buffer->Unmap();
    EXPECT_FALSE(buffer->IsMapped());
    // Without a caller mapping the write leaves it unmapped.
    buffer->UpdateData(&value, 4, 0);
    EXPECT_FALSE(buffer->IsMapped());
}

TEST_F(VulkanBufferTest, StagedWritesAndReadbackOnDeviceLocalMemory) {
    // Has to precede CreateBuffer, or the buffer would get its host-visible memory as usual.
    PretendDiscreteGpu();
    LogCapture log;
    const auto data = Pattern(4096, 1);
    auto buffer = device->CreateBuffer(Usage::Storage | Usage::GpuOnly, data.size(), data.data());
    ASSERT_NE(buffer, nullptr);
    EXPECT_FALSE(buffer->IsHostVisible());
    EXPECT_EQ(buffer->Map(), nullptr);
    EXPECT_TRUE(log.Has("Map() on a DEVICE_LOCAL buffer — use ReadbackData/UpdateData instead"));
    EXPECT_GE(device->GetPendingUploadCount(), 1u);

    // A second staged write, read back at once: queue order delivers both.
    const auto patch = Pattern(16, 200);
    // Replaces bytes 100 to 115, which held 101 to 116, with 200 to 215. The full readback then
    // shows the patch and the untouched bytes around it.
    buffer->UpdateData(patch.data(), patch.size(), 100);
    std::vector<std::uint8_t> expected = data;
    std::copy(patch.begin(), patch.end(), expected.begin() + 100);
    std::vector<std::uint8_t> back(data.size());
    ASSERT_TRUE(buffer->ReadbackData(back.data(), back.size(), 0));
    EXPECT_EQ(back, expected);

    // Both copies have finished, so the next staged write reclaims them.
    buffer->UpdateData(patch.data(), 4, 0);
    // The one left is the write just made; without reclaiming, the earlier uploads would still be
    // counted beside it.
    EXPECT_EQ(device->GetPendingUploadCount(), 1u);
    device->ReleasePendingUploads(true);
    EXPECT_EQ(device->GetPendingUploadCount(), 0u);
}

TEST_F(VulkanBufferTest, MemoryTypeFallbacks) {
    LogCapture log;
    // No device-local type: warned, then host-visible memory.
    device->SetMemoryTypeChooser([this](std::uint32_t bits, VkMemoryPropertyFlags required) {
        MemoryTypeChoice choice;
        // A default MemoryTypeChoice means that no type was found, so only the device-local
        // request fails and the next one gets a normal answer.
        if (required != VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT) {
            choice.index = FindMemoryType(device->GetPhysicalDevice(), bits, required);
            choice.flags = required;
        }
        return choice;
    });
    auto buffer = device->CreateBuffer(Usage::Index | Usage::GpuOnly, 32, nullptr);
    ASSERT_NE(buffer, nullptr);
    // The chooser echoes the required flags, so this also shows that the fallback request asked
    // for host-visible memory.
    EXPECT_TRUE(buffer->IsHostVisible());
    EXPECT_TRUE(log.Has("No DEVICE_LOCAL memory type for buffer — falling back to host-visible"));

    // No memory at all: null.
    device->SetMemoryTypeChooser([](std::uint32_t, VkMemoryPropertyFlags) { return MemoryTypeChoice{}; });
    EXPECT_EQ(device->CreateBuffer(Usage::Index, 32, nullptr), nullptr);
    EXPECT_TRUE(log.Has("Failed to find suitable memory type for buffer"));
}

TEST_F(VulkanBufferTest, OutOfRangeAccessIsRefused) {
    LogCapture log;
    const auto data = Pattern(64, 0);
    auto buffer = device->CreateBuffer(Usage::Storage, 64, data.data());
    ASSERT_NE(buffer, nullptr);
    std::vector<std::uint8_t> big(65, 0xFF);
    // Bytes 60 to 67 would pass the end at 64.
    buffer->UpdateData(big.data(), 8, 60);
    // SIZE_MAX + 1 wraps to 0, so a range check that adds offset and size would let this write
    // through.
    buffer->UpdateData(big.data(), 1, SIZE_MAX);
    EXPECT_FALSE(buffer->ReadbackData(big.data(), 65, 0));
    EXPECT_TRUE(log.Has("UpdateData: 8 bytes at offset 60 lie outside the 64-byte buffer"));
    std::vector<std::uint8_t> back(64);
    ASSERT_TRUE(buffer->ReadbackData(back.data(), 64, 0));
    // Unchanged contents show that the write at 60 was refused whole, not cut to the four bytes
    // that fit, which would have left 0xFF there.
    EXPECT_EQ(back, data);
    EXPECT_EQ(device->CreateBuffer(Usage::Storage, 0, nullptr), nullptr);
}

TEST_F(VulkanBufferTest, DeviceAddressWhenAsked) {
    auto plain = device->CreateBuffer(Usage::Storage, 256, nullptr);
    ASSERT_NE(plain, nullptr);
    // An address of 0 stands for a buffer created without the DeviceAddress usage.
    EXPECT_EQ(plain->GetDeviceAddress(), 0u);
    if (device->GetCaps().bufferDeviceAddress) {
        auto addressed = device->CreateBuffer(Usage::Storage | Usage::DeviceAddress, 256, nullptr);
        ASSERT_NE(addressed, nullptr);
        EXPECT_NE(addressed->GetDeviceAddress(), 0u);
    }
    if (device->GetCaps().rayTracing) {
        // Only creation is checked here; the buffers are released at once.
        EXPECT_NE(device->CreateBuffer(Usage::ShaderBindingTable | Usage::DeviceAddress, 256, nullptr), nullptr);
        EXPECT_NE(device->CreateBuffer(Usage::AccelerationStructureStorage, 256, nullptr), nullptr);
    }
}

TEST(BufferUsageTranslation, RayTracingUsagesOnlyWithRayTracing) {
    LogCapture log;
    DeviceCaps none;
    DeviceCaps full;
    full.bufferDeviceAddress = full.accelStruct = full.rayTracing = true;
    // Usages are given as numbers, so renumbering the usage bits fails these checks, which the
    // names would hide.
    EXPECT_EQ(TranslateBufferUsage(0x209, none),
              VK_BUFFER_USAGE_VERTEX_BUFFER_BIT | VK_BUFFER_USAGE_STORAGE_BUFFER_BIT |
                  VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT);
    EXPECT_EQ(TranslateBufferUsage(0x120, full),
              VK_BUFFER_USAGE_SHADER_BINDING_TABLE_BIT_KHR | VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT);
    // The address flag appears though only one bit is set, because acceleration structure builds
    // take their inputs by device address.
    EXPECT_EQ(TranslateBufferUsage(0x40, full), VK_BUFFER_USAGE_ACCELERATION_STRUCTURE_BUILD_INPUT_READ_ONLY_BIT_KHR |
                                                    VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT);
    // One usage the device cannot serve refuses the whole request; it is not dropped from the
    // flags.
    EXPECT_EQ(TranslateBufferUsage(0x120, none), std::nullopt);
    EXPECT_TRUE(log.Has("Buffer usage 0x120 needs ray tracing, which the device does not offer"));
    DeviceCaps addressOnly;
    addressOnly.bufferDeviceAddress = true;
    // Buffer addresses alone do not satisfy this usage.
    EXPECT_EQ(TranslateBufferUsage(0x80, addressOnly), std::nullopt);
    EXPECT_TRUE(log.Has("Buffer usage 0x80 needs acceleration structures, which the device does not offer"));
    EXPECT_EQ(TranslateBufferUsage(0x20, none), std::nullopt);
    EXPECT_EQ(TranslateBufferUsage(0x400, none), VK_BUFFER_USAGE_TRANSFER_DST_BIT);
    // Refused even with all three capabilities set, so a bit without a translation is not silently
    // ignored.
    EXPECT_EQ(TranslateBufferUsage(0x800, full), std::nullopt);
}

}  // namespace
}  // namespace kavo::test
