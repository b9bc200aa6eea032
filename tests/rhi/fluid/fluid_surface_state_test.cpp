// The fluid-surface state: path joining, loading the seven kernels from a
// folder (all read before any is made, damaged files refused before the
// driver), replacing and resetting; and the kernels themselves dispatched in
// order on a sphere's distance field, checked against a CPU extraction.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "engine/rhi/buffer_usage.h"
#include "engine/rhi/private/fluid/fluid_surface_state.h"
#include "engine/rhi/private/vulkan/commands/vulkan_command_buffer.h"
#include "engine/rhi/private/vulkan/commands/vulkan_fence.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"
#include "engine/rhi/private/vulkan/embedded_shaders.h"
#include "engine/rhi/private/vulkan/pipelines/vulkan_pipeline.h"
#include "engine/rhi/private/vulkan/resources/vulkan_buffer.h"
#include "tests/common/temp_dir.h"
#include "tests/rhi/rhi_test_support.h"

namespace kavo::test {
namespace {

using rhi::FluidSurfaceState;
using rhi::kFluidPipelineCount;
using rhi::kFluidPipelineFiles;

// Both slash kinds count as an existing separator, so a folder ending in a backslash gains
// nothing, while a missing separator is filled in with a forward slash.
TEST(FluidSurfaceStateTest, JoinShaderPathAddsASeparatorOnlyWhenNeeded) {
    struct Case {
        const char* directory;
        const char* expected;
    };
    for (const Case c : {Case{"", "k.spv"}, Case{"shaders", "shaders/k.spv"}, Case{"shaders/", "shaders/k.spv"},
                         Case{"C:\\shaders\\", "C:\\shaders\\k.spv"}, Case{"a/b", "a/b/k.spv"}, Case{"/", "/k.spv"}}) {
        EXPECT_EQ(FluidSurfaceState::JoinShaderPath(c.directory, "k.spv"), c.expected) << c.directory;
    }
}

/// The kernel's SPIR-V as the build embeds it, in bytes.
std::vector<std::uint8_t> KernelBytes(std::size_t index) {
    // Embedded shaders are looked up without the file extension. An unknown name would show up as
    // an empty result, which SetUp asserts against before any file is written.
    std::string name = kFluidPipelineFiles[index];
    name.resize(name.size() - 4);  // drop ".spv"
    const std::span<const std::uint32_t> words = rhi::vulkan::FindEmbeddedShader(name);
    std::vector<std::uint8_t> bytes(words.size_bytes());
    std::memcpy(bytes.data(), words.data(), bytes.size());
    return bytes;
}

// Truncating matters because the tests overwrite kernels in place: a 16-byte replacement must not
// keep the tail of the longer file it replaces, and an empty vector has to leave an empty file.
void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Gives each test its own folder holding a good copy of every kernel, plus the two set layouts the
// pipelines are built with. Tests damage the files in that folder, never the embedded originals.
class FluidSurfaceDeviceTest : public RhiDeviceTest {
protected:
    void SetUp() override {
        RhiDeviceTest::SetUp();
        // A fatal assertion in the base SetUp only returns from that function, so it has to be
        // checked here before the device is used.
        if (HasFatalFailure()) {
            return;
        }
        // The array index is the set number: set 0 holds five storage buffers at bindings 0 to 4,
        // set 1 one uniform buffer at binding 0. The sphere test writes and binds its descriptor
        // sets in this same arrangement.
        layouts[0] = MakeLayout(VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 5);
        layouts[1] = MakeLayout(VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1);
        for (std::size_t i = 0; i < kFluidPipelineCount; ++i) {
            ASSERT_FALSE(KernelBytes(i).empty()) << kFluidPipelineFiles[i];
            WriteFile(dir / kFluidPipelineFiles[i], KernelBytes(i));
        }
    }
    void TearDown() override {
        // The state is a member and would otherwise outlive this function, so it lets go of its
        // device objects here, before the layouts and then the base fixture's device go away.
        state.Reset();
        for (VkDescriptorSetLayout layout : layouts) {
            // A layout is still null when SetUp stopped early or its creation failed.
            if (layout != VK_NULL_HANDLE) {
                vkDestroyDescriptorSetLayout(device->GetDevice(), layout, nullptr);
            }
        }
        RhiDeviceTest::TearDown();
    }

    // Makes a compute-only layout with bindings 0 to count - 1, one descriptor each. A failure is
    // recorded without stopping the test, and the handle comes back null. The fixture owns the
    // result and destroys it in TearDown.
    VkDescriptorSetLayout MakeLayout(VkDescriptorType type, std::uint32_t count) {
        std::vector<VkDescriptorSetLayoutBinding> bindings(count);
        for (std::uint32_t i = 0; i < count; ++i) {
            bindings[i] = {i, type, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr};
        }
        VkDescriptorSetLayoutCreateInfo info{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
        info.bindingCount = count;
        info.pBindings = bindings.data();
        VkDescriptorSetLayout layout = VK_NULL_HANDLE;
        EXPECT_EQ(vkCreateDescriptorSetLayout(device->GetDevice(), &info, nullptr, &layout), VK_SUCCESS);
        return layout;
    }

    // Checks that nothing remains from an earlier successful load, whichever step of Initialize
    // failed. Null modules and pipelines are checked one by one, so a partly built set would be
    // caught too.
    void ExpectReset() {
        EXPECT_FALSE(state.IsInitialized());
        EXPECT_FALSE(state.ArePipelinesLoaded());
        EXPECT_EQ(state.GetDevice(), nullptr);
        EXPECT_TRUE(state.GetShaderDirectory().empty());
        EXPECT_FALSE(state.HasResourceCache());
        for (std::size_t i = 0; i < kFluidPipelineCount; ++i) {
            EXPECT_EQ(state.GetModule(i), nullptr) << i;
            EXPECT_EQ(state.GetPipeline(i), nullptr) << i;
        }
    }

    TempDir dir;
    // Value-initialized to null handles, which TearDown relies on to tell which layouts exist.
    std::array<VkDescriptorSetLayout, 2> layouts{};
    FluidSurfaceState state;
};

TEST_F(FluidSurfaceDeviceTest, LoadsTheSevenKernelsAndASecondInitializeReplacesThem) {
    ASSERT_TRUE(state.Initialize(device, dir.Str(), layouts));
    EXPECT_TRUE(state.IsInitialized());
    EXPECT_TRUE(state.ArePipelinesLoaded());
    EXPECT_EQ(state.GetDevice(), device);
    EXPECT_EQ(state.GetShaderDirectory(), dir.Str());
    EXPECT_TRUE(state.HasResourceCache());
    EXPECT_FALSE(state.HasExtraction());
    std::vector<const void*> first;
    for (std::size_t i = 0; i < kFluidPipelineCount; ++i) {
        ASSERT_NE(state.GetPipeline(i), nullptr) << i;
        ASSERT_NE(state.GetModule(i), nullptr) << i;
        first.push_back(state.GetPipeline(i));
    }
    // Given with its trailing separator, the same folder loads the same files.
    ASSERT_TRUE(state.Initialize(device, dir.Str() + "/", layouts));
    // The folder is kept exactly as given; the trailing slash is not normalized away.
    EXPECT_EQ(state.GetShaderDirectory(), dir.Str() + "/");
    for (std::size_t i = 0; i < kFluidPipelineCount; ++i) {
        ASSERT_NE(state.GetPipeline(i), nullptr) << i;
    }
    // A failure after a success leaves nothing of the first set.
    EXPECT_FALSE(state.Initialize(device, (dir / "missing"), layouts));
    ExpectReset();
}

TEST_F(FluidSurfaceDeviceTest, BadInputFailsWithTheStateReset) {
    struct Case {
        const char* what;
        std::size_t file;                  // which file is replaced
        std::vector<std::uint8_t> bytes;   // by these bytes
    };
    std::vector<std::uint8_t> noMagic = KernelBytes(1);
    // Flipping every bit of the first byte is certain to change it, so the magic word no longer
    // matches while the size stays valid.
    noMagic[0] ^= 0xFF;
    std::vector<std::uint8_t> ragged = KernelBytes(1);
    // One extra byte leaves a size that is not a multiple of four, with the magic word still
    // intact.
    ragged.push_back(0);
    std::vector<std::uint8_t> truncated = KernelBytes(6);
    // Sixteen bytes are four whole words with a valid magic, but a SPIR-V header takes five words,
    // so only a length check can refuse this file.
    truncated.resize(16);
    // Sixteen zero words pass the size checks and fail on the magic.
    std::vector<std::uint8_t> wordsOfZero(64, 0);
    const std::vector<Case> cases = {
        {"empty count kernel", 1, {}},
        {"no SPIR-V magic", 1, noMagic},
        {"size not whole words", 1, ragged},
        {"shorter than a header", 6, truncated},
        {"zeros", 3, wordsOfZero},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a loaded state so that the failure has something to clear. This
        // also proves that the previous case put its good file back.
        ASSERT_TRUE(state.Initialize(device, dir.Str(), layouts));
        WriteFile(dir / kFluidPipelineFiles[c.file], c.bytes);
        EXPECT_FALSE(state.Initialize(device, dir.Str(), layouts));
        ExpectReset();
        WriteFile(dir / kFluidPipelineFiles[c.file], KernelBytes(c.file));
    }
    // A folder in place of a file, a missing last file, no device, no folder.
    std::filesystem::remove(dir / kFluidPipelineFiles[6]);
    // The path exists under the right name but cannot be read as a kernel. Using the last file
    // means the six before it are good, so a loader that stopped checking early would miss this.
    std::filesystem::create_directory(dir / kFluidPipelineFiles[6]);
    EXPECT_FALSE(state.Initialize(device, dir.Str(), layouts));
    ExpectReset();
    std::filesystem::remove(dir / kFluidPipelineFiles[6]);
    EXPECT_FALSE(state.Initialize(device, dir.Str(), layouts));
    ExpectReset();
    // With the folder whole again, the null device is the only reason left for the next call to
    // fail.
    WriteFile(dir / kFluidPipelineFiles[6], KernelBytes(6));
    EXPECT_FALSE(state.Initialize(nullptr, dir.Str(), layouts));
    ExpectReset();
    EXPECT_FALSE(state.Initialize(device, "", layouts));
    ExpectReset();
}

// The renderer reads the kernels from the folder beside the executable, where
// the build writes them; the shader source folder gets no build output.
TEST(FluidSurfaceFilesTest, TheBuildWritesEveryKernelBesideTheExecutable) {
    const char* bin = std::getenv("KAVO_BIN_DIR");
    const char* source = std::getenv("KAVO_SOURCE_DIR");
    // Building a std::string from a null pointer is undefined, so the test has to stop here if the
    // variable is unset.
    ASSERT_NE(bin, nullptr);
    ASSERT_NE(source, nullptr);
    const std::string folder = std::string(bin) + "/shaders";
    for (std::size_t i = 0; i < kFluidPipelineCount; ++i) {
        std::ifstream in(FluidSurfaceState::JoinShaderPath(folder, kFluidPipelineFiles[i]), std::ios::binary);
        ASSERT_TRUE(in) << kFluidPipelineFiles[i];
        // The extra parentheses around the first iterator keep this from being parsed as a
        // function declaration.
        const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(bytes, KernelBytes(i)) << kFluidPipelineFiles[i];
    }
    const std::filesystem::path sources = std::filesystem::path(source) / "engine/rhi/private/vulkan/shaders";
    for (const auto& file : std::filesystem::recursive_directory_iterator(sources)) {
        EXPECT_NE(file.path().extension(), ".spv") << file.path();
    }
}

// ---------------------------------------------------------------------------
// The kernels against a CPU extraction.

constexpr std::uint32_t kSamples = 32;
// Cells lie between samples, so 32 samples give 31 cells per axis and 29791 in all.
constexpr std::uint32_t kCells = (kSamples - 1) * (kSamples - 1) * (kSamples - 1);
constexpr std::uint32_t kBlock = 256;
// Rounded up to take in the partial last block: 29791 cells make 116 full blocks and one of 95, so
// 117.
constexpr std::uint32_t kBlocks = (kCells + kBlock - 1) / kBlock;

// Copied byte for byte into the uniform buffer. Three four-component members keep every one on a
// 16-byte boundary, as uniform block layout requires, so a field must not be added or moved on
// this side alone.
struct GridParams {
    // Samples per axis, then the total cell count in the fourth slot.
    std::uint32_t sampleDims[4];
    // World position of sample (0, 0, 0), then the iso value in the fourth slot.
    float originIso[4];
    float spacing[4];
};
struct KernelPush {
    std::uint32_t elementCount;
    std::uint32_t blockCount;
    // Index, counted in vertices rather than bytes, at which the compacted output begins in the
    // vertex buffer.
    std::uint32_t denseBase;
    std::uint32_t pad;
};

/// What the kernels should produce, computed the same way on the CPU.
struct Extraction {
    // One bit per cell corner, set where the sample is below the iso value.
    std::vector<std::uint32_t> codes;
    // Vertices per cell, 0 to 3, one for each crossed edge the cell owns.
    std::vector<std::uint32_t> counts;
    // Exclusive running sum of the counts: the index of the cell's first vertex.
    std::vector<std::uint32_t> offsets;
    // In cell order, then x, y, z edge order within a cell; the comparison with the kernels
    // depends on that order.
    std::vector<glm::vec4> vertices;
};

// Each cell owns only the three edges leaving its lowest corner, so an edge shared by neighbouring
// cells yields one vertex instead of several. Edges lying in the grid's far faces have no owner
// and yield none, which is harmless for a surface that stays inside the grid.
Extraction ExtractOnCpu(const std::vector<float>& field, const GridParams& grid) {
    const std::uint32_t n = kSamples;
    const std::uint32_t m = n - 1;
    const float iso = grid.originIso[3];
    auto sample = [&](std::uint32_t x, std::uint32_t y, std::uint32_t z) { return field[x + n * (y + n * z)]; };
    Extraction e;
    e.codes.resize(kCells);
    e.counts.resize(kCells);
    e.offsets.resize(kCells);
    std::uint32_t running = 0;
    for (std::uint32_t cell = 0; cell < kCells; ++cell) {
        // Cells are numbered with x fastest over 31 per axis, unlike samples, which use 32. Cell
        // 1000 is x = 8, y = 1, z = 1, since 8 + 31 + 961 = 1000.
        const std::uint32_t x = cell % m, y = (cell / m) % m, z = cell / (m * m);
        std::uint32_t code = 0;
        for (std::uint32_t c = 0; c < 8; ++c) {
            // The bits of c pick the corner: bit 0 steps in x, bit 1 in y, bit 2 in z, so corner 5
            // is (x + 1, y, z + 1). A sample exactly at the iso value counts as outside.
            if (sample(x + (c & 1), y + ((c >> 1) & 1), z + ((c >> 2) & 1)) < iso) {
                code |= 1u << c;
            }
        }
        e.codes[cell] = code;
        // Stored before this cell's own vertices are added, which makes the sum exclusive.
        e.offsets[cell] = running;
        const std::uint32_t ends[3][3] = {{x + 1, y, z}, {x, y + 1, z}, {x, y, z + 1}};
        const float f0 = sample(x, y, z);
        for (const auto& end : ends) {
            const float f1 = sample(end[0], end[1], end[2]);
            if (code == 0 || code == 255 || (f0 < iso) == (f1 < iso)) {
                continue;
            }
            // The two ends lie on different sides of the iso value, so the divisor cannot be zero.
            // With iso 0, f0 = -0.02 and f1 = 0.03, t is 0.02 / 0.05 = 0.4.
            const float t = std::clamp((iso - f0) / (f1 - f0), 0.0f, 1.0f);
            const glm::vec3 p = glm::vec3(x, y, z) + t * (glm::vec3(end[0], end[1], end[2]) - glm::vec3(x, y, z));
            // Up to here p is in sample units; spacing and origin turn it into a world position.
            e.vertices.emplace_back(grid.originIso[0] + p.x * grid.spacing[0], grid.originIso[1] + p.y * grid.spacing[1],
                                    grid.originIso[2] + p.z * grid.spacing[2], 1.0f);
            ++e.counts[cell];
        }
        running += e.counts[cell];
    }
    return e;
}

TEST_F(FluidSurfaceDeviceTest, KernelsExtractASpheresSurfaceLikeTheCpu) {
    ASSERT_TRUE(state.Initialize(device, dir.Str(), layouts));
    // A sphere of radius 0.6 in a 2 m cube, sampled 32 times per axis.
    const GridParams grid{{kSamples, kSamples, kSamples, kCells}, {-1.0f, -1.0f, -1.0f, 0.0f},
                          {2.0f / 31.0f, 2.0f / 31.0f, 2.0f / 31.0f, 0.0f}};
    std::vector<float> field(kSamples * kSamples * kSamples);
    for (std::uint32_t z = 0; z < kSamples; ++z) {
        for (std::uint32_t y = 0; y < kSamples; ++y) {
            for (std::uint32_t x = 0; x < kSamples; ++x) {
                // One spacing serves all three axes, which holds only because the grid above uses
                // equal ones.
                const glm::vec3 p = glm::vec3(grid.originIso[0], grid.originIso[1], grid.originIso[2]) +
                                    glm::vec3(x, y, z) * grid.spacing[0];
                field[x + kSamples * (y + kSamples * z)] = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z) - 0.6f;
            }
        }
    }
    const Extraction expected = ExtractOnCpu(field, grid);
    // Keeps the comparisons below from passing on an empty or nearly empty surface.
    ASSERT_GT(expected.vertices.size(), 1000u);

    using rhi::BufferUsage::Storage;
    // Room for three vertices per cell comes first, so compacted output starts at vertex 89373.
    // The vertex buffer is twice that long, since the compacted part could need as many.
    const std::uint32_t denseBase = kCells * 3;
    auto fieldBuffer = device->CreateBuffer(Storage, field.size() * 4, field.data());
    auto codes = device->CreateBuffer(Storage, kCells * 4, nullptr);
    auto counts = device->CreateBuffer(Storage, kCells * 4, nullptr);
    // The extra entry past the last block receives the total vertex count.
    auto blockSums = device->CreateBuffer(Storage, (kBlocks + 1) * 4, nullptr);
    auto vertices = device->CreateBuffer(Storage, static_cast<std::uint64_t>(denseBase + kCells * 3) * 16, nullptr);
    auto params = device->CreateBuffer(rhi::BufferUsage::Uniform, sizeof(grid), &grid);
    ASSERT_TRUE(fieldBuffer && codes && counts && blockSums && vertices && params);

    const VkDevice vkDevice = device->GetDevice();
    const VkDescriptorPoolSize sizes[2] = {{VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 5},
                                           {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1}};
    VkDescriptorPoolCreateInfo poolInfo{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
    poolInfo.maxSets = 2;
    poolInfo.poolSizeCount = 2;
    poolInfo.pPoolSizes = sizes;
    VkDescriptorPool pool = VK_NULL_HANDLE;
    ASSERT_EQ(vkCreateDescriptorPool(vkDevice, &poolInfo, nullptr, &pool), VK_SUCCESS);
    VkDescriptorSetAllocateInfo allocInfo{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
    allocInfo.descriptorPool = pool;
    allocInfo.descriptorSetCount = 2;
    allocInfo.pSetLayouts = layouts.data();
    VkDescriptorSet sets[2] = {};
    ASSERT_EQ(vkAllocateDescriptorSets(vkDevice, &allocInfo, sets), VK_SUCCESS);
    // Array order is binding order in set 0.
    const rhi::vulkan::VulkanBuffer* storage[5] = {fieldBuffer.get(), codes.get(), counts.get(), blockSums.get(),
                                                   vertices.get()};
    VkDescriptorBufferInfo infos[6];
    VkWriteDescriptorSet writes[6];
    for (std::uint32_t i = 0; i < 6; ++i) {
        // Entry 5 is the grid uniform, which goes to set 1 at binding 0; entries 0 to 4 keep their
        // index as the binding in set 0.
        const bool uniform = i == 5;
        infos[i] = {uniform ? params->GetHandle() : storage[i]->GetHandle(), 0, VK_WHOLE_SIZE};
        writes[i] = {VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
        writes[i].dstSet = sets[uniform ? 1 : 0];
        writes[i].dstBinding = uniform ? 0 : i;
        writes[i].descriptorCount = 1;
        writes[i].descriptorType = uniform ? VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER : VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
        writes[i].pBufferInfo = &infos[i];
    }
    vkUpdateDescriptorSets(vkDevice, 6, writes, 0, nullptr);

    auto commands = device->CreateCommandBuffer();
    auto fence = device->CreateFence(false);
    ASSERT_TRUE(commands && fence);
    commands->Begin();
    const VkCommandBuffer cmd = commands->GetHandle();
    const KernelPush push{kCells, kBlocks, denseBase, 0};
    // classify, count, scan_block, scan, scan_fixup, emit, compact
    const std::uint32_t groups[kFluidPipelineCount] = {
        (kCells + 63) / 64, (kCells + 63) / 64, kBlocks, 1, kBlocks, (kCells + 63) / 64, (kCells + 63) / 64};
    // Per-cell kernels get 466 groups, 29791 cells in rounded-up batches of 64; the two block
    // kernels get one group for each of the 117 blocks. The group table must stay in the order of
    // kFluidPipelineFiles.
    for (std::size_t i = 0; i < kFluidPipelineCount; ++i) {
        const rhi::vulkan::VulkanComputePipeline* pipeline = state.GetPipeline(i);
        vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_COMPUTE, pipeline->GetPipeline());
        vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_COMPUTE, pipeline->GetLayout(), 0, 2, sets, 0, nullptr);
        vkCmdPushConstants(cmd, pipeline->GetLayout(), VK_SHADER_STAGE_COMPUTE_BIT, 0, sizeof(push), &push);
        vkCmdDispatch(cmd, groups[i], 1, 1);
        // Each kernel works on buffers an earlier one wrote, and without a barrier the dispatches
        // could overlap. The host bits make the final writes visible to CPU reads once the work
        // has finished.
        VkMemoryBarrier barrier{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
        barrier.srcAccessMask = VK_ACCESS_SHADER_WRITE_BIT;
        barrier.dstAccessMask = VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT | VK_ACCESS_HOST_READ_BIT;
        vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT,
                             VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT | VK_PIPELINE_STAGE_HOST_BIT, 0, 1, &barrier, 0,
                             nullptr, 0, nullptr);
    }
    commands->End();
    device->Submit(*commands, fence.get());
    // Sixty seconds in nanoseconds; the unsigned long long suffix keeps the product from
    // overflowing int.
    fence->Wait(60ull * 1000 * 1000 * 1000);

    std::vector<std::uint32_t> gotCodes(kCells), gotOffsets(kCells), gotSums(kBlocks + 1);
    ASSERT_TRUE(codes->ReadbackData(gotCodes.data(), kCells * 4, 0));
    // The scan replaces the counts in place, so this buffer now holds offsets.
    ASSERT_TRUE(counts->ReadbackData(gotOffsets.data(), kCells * 4, 0));
    ASSERT_TRUE(blockSums->ReadbackData(gotSums.data(), (kBlocks + 1) * 4, 0));
    EXPECT_EQ(gotCodes, expected.codes);
    EXPECT_EQ(gotOffsets, expected.offsets);
    EXPECT_EQ(gotSums[kBlocks], expected.vertices.size());
    // The per-cell counts are the differences of the scanned offsets.
    for (std::uint32_t cell = 0; cell + 1 < kCells; ++cell) {
        ASSERT_EQ(gotOffsets[cell + 1] - gotOffsets[cell], expected.counts[cell]) << cell;
    }
    std::vector<glm::vec4> gotVertices(expected.vertices.size());
    // Reads only the compacted part, starting at byte 89373 * 16 = 1429968.
    ASSERT_TRUE(vertices->ReadbackData(gotVertices.data(), gotVertices.size() * 16,
                                       static_cast<std::size_t>(denseBase) * 16));
    for (std::size_t i = 0; i < gotVertices.size(); ++i) {
        for (int k = 0; k < 4; ++k) {
            ASSERT_NEAR(gotVertices[i][k], expected.vertices[i][k], 1e-5f) << "vertex " << i;
        }
        // Every vertex lies on the sphere up to the grid's linear interpolation.
        ASSERT_NEAR(glm::length(glm::vec3(gotVertices[i])), 0.6f, 0.01f) << "vertex " << i;
    }
    // Destroying the pool frees both sets with it, so it has to come after the GPU has finished
    // using them.
    vkDestroyDescriptorPool(vkDevice, pool, nullptr);
}

}  // namespace
}  // namespace kavo::test
