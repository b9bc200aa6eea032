/*
 * Feeds hand-written device lists to SelectGpu and compares both the chosen index and the exact
 * log output. A device counts only if it offers Vulkan 1.3 and a graphics queue family; discrete
 * then beats integrated, which beats CPU. A second test covers the search for graphics and
 * async-compute families, which works on plain lists of queue flags.
 */
#include "engine/rhi/private/vulkan/device/gpu_selection.h"

#include <gtest/gtest.h>

#include "tests/common/log_capture.h"

namespace kavo::test {
namespace {

using namespace rhi::vulkan;

// Includes the compute bit, so the async-compute search cannot look for that bit alone: it has to
// pass over families that also do graphics.
constexpr VkQueueFlags kGraphics = VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT | VK_QUEUE_TRANSFER_BIT;
constexpr VkQueueFlags kCompute = VK_QUEUE_COMPUTE_BIT | VK_QUEUE_TRANSFER_BIT;
constexpr VkQueueFlags kTransfer = VK_QUEUE_TRANSFER_BIT;

GpuInfo Gpu(const char* name, VkPhysicalDeviceType type, std::uint32_t api,
            std::vector<VkQueueFlags> families = {kGraphics}) {
    return GpuInfo{name, type, api, std::move(families)};
}

constexpr auto kDiscrete = VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU;
constexpr auto kIntegrated = VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU;
constexpr auto kCpu = VK_PHYSICAL_DEVICE_TYPE_CPU;
constexpr auto kVirtual = VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU;
constexpr std::uint32_t k12 = VK_API_VERSION_1_2;
constexpr std::uint32_t k13 = VK_API_VERSION_1_3;

struct SelectionCase {
    const char* label;
    std::vector<GpuInfo> gpus;
    // Index into gpus, or nullopt when no device qualifies.
    std::optional<std::size_t> expected;
    std::vector<std::string> lines;  // exact messages, in order
};

TEST(GpuSelection, ChoosesByTypeAndLogsEveryDecision) {
    // The log shows how far a device got: one that fails the version or family test gets no
    // "Found" line. In the 1.2 and 1.3 pair, "Big" is never mentioned and index 1 is chosen.
    // Virtual GPUs are not considered even at 1.3.
    const std::vector<SelectionCase> cases = {
        {"no devices", {}, std::nullopt, {"No Vulkan-capable GPUs found"}},
        {"virtual only", {Gpu("Virt", kVirtual, k13)}, std::nullopt, {"No suitable GPU found (need Vulkan 1.3)"}},
        {"discrete 1.2 beside integrated 1.3",
         {Gpu("Big", kDiscrete, k12), Gpu("Small", kIntegrated, k13)},
         1,
         {"Found integrated GPU: Small", "Selected GPU: Small"}},
        {"two discrete: the later wins",
         {Gpu("A", kDiscrete, k13), Gpu("B", kDiscrete, k13)},
         1,
         {"Found discrete GPU: A", "Found discrete GPU: B", "Selected GPU: B"}},
        {"discrete beats a later integrated",
         {Gpu("D", kDiscrete, k13), Gpu("I", kIntegrated, k13)},
         0,
         {"Found discrete GPU: D", "Found integrated GPU: I", "Selected GPU: D"}},
        {"graphics family after others is found; none means never found",
         {Gpu("Late", kDiscrete, k13, {kTransfer, kCompute, kGraphics}), Gpu("NoGfx", kDiscrete, k13, {kCompute})},
         0,
         {"Found discrete GPU: Late", "Selected GPU: Late"}},
        {"a CPU device is the last choice",
         {Gpu("llvmpipe", kCpu, k13), Gpu("I", kIntegrated, k13)},
         1,
         {"Found CPU device: llvmpipe", "Found integrated GPU: I", "Selected GPU: I"}},
        {"only a CPU device: software rendering",
         {Gpu("llvmpipe", kCpu, k13)},
         0,
         {"Found CPU device: llvmpipe", "Selected GPU: llvmpipe",
          "No hardware GPU qualifies; rendering runs in software on llvmpipe"}},
        {"a CPU device below 1.3 does not qualify",
         {Gpu("old", kCpu, k12)},
         std::nullopt,
         {"No suitable GPU found (need Vulkan 1.3)"}},
    };
    for (const SelectionCase& c : cases) {
        SCOPED_TRACE(c.label);
        // A new capture for each case keeps the lines of earlier cases out of the comparison.
        LogCapture log;
        EXPECT_EQ(SelectGpu(c.gpus), c.expected);
        std::vector<std::string> messages;
        for (const LogCapture::Line& line : log.Lines()) {
            messages.push_back(line.message);
            EXPECT_EQ(line.category, "Rendering");
        }
        // Comparing whole vectors also catches extra, missing or reordered messages.
        EXPECT_EQ(messages, c.lines);
    }
}

TEST(GpuSelection, QueueFamilies) {
    // Two families qualify, at 2 and 3; the first is returned.
    EXPECT_EQ(FindGraphicsFamily({kTransfer, kCompute, kGraphics, kGraphics}), 2u);
    EXPECT_EQ(FindGraphicsFamily({kTransfer, kCompute}), std::nullopt);
    // Index 0 has compute but also graphics, and index 1 only transfers, so the first dedicated
    // compute family is 2.
    EXPECT_EQ(FindAsyncComputeFamily({kGraphics, kTransfer, kCompute, kCompute}), 2u);
    EXPECT_EQ(FindAsyncComputeFamily({kGraphics}), std::nullopt);
}

}  // namespace
}  // namespace kavo::test
