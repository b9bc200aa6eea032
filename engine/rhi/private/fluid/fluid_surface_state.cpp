/*
 * Loads the fluid compute pipelines from SPIR-V files and holds them with the bookkeeping for
 * extraction. Data flows from files to byte blobs, then to shader modules and pipelines, with each
 * stage building into locals and handing over its result only on success. Initialize starts from a
 * reset state and marks itself initialised last, so a failed load never leaves a half-filled set
 * behind. Reset is the single way back and also serves the destructor.
 */
#include "engine/rhi/private/fluid/fluid_surface_state.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <limits>

#include "engine/rhi/private/vulkan/device/vulkan_device.h"
#include "engine/rhi/private/vulkan/pipelines/vulkan_pipeline.h"
#include "engine/rhi/private/vulkan/pipelines/vulkan_shader_module.h"
#include "engine/rhi/private/vulkan/resources/vulkan_buffer.h"
#include "engine/rhi/shader_stage.h"

namespace kavo::rhi {

/// Per-surface GPU objects of an extraction pass, keyed by surface id.
struct FluidSurfaceResourceCache {
    /// The ten buffers one surface's extraction would use.
    struct Entry {
        std::array<std::unique_ptr<vulkan::VulkanBuffer>, 10> buffers;
    };

    // With a load factor of 1 and at least eight buckets, the first eight surfaces can be added
    // without a rehash.
    explicit FluidSurfaceResourceCache(vulkan::VulkanDevice* owner) : device(owner) {
        entries.max_load_factor(1.0f);
        entries.rehash(8);
    }

    vulkan::VulkanDevice* device = nullptr;
    std::unordered_map<std::uint32_t, Entry> entries;
    std::uint32_t nextId = 1;
};

FluidPipelineSet::FluidPipelineSet() = default;
// Goes through Release so that modules are dropped before pipelines; plain member destruction
// would run in reverse order of declaration and take the pipelines first.
FluidPipelineSet::~FluidPipelineSet() {
    Release();
}
FluidPipelineSet::FluidPipelineSet(FluidPipelineSet&&) noexcept = default;
FluidPipelineSet& FluidPipelineSet::operator=(FluidPipelineSet&&) noexcept = default;

void FluidPipelineSet::Release() {
    for (auto& module : modules) {
        module.reset();
    }
    for (auto& pipeline : pipelines) {
        pipeline.reset();
    }
    loaded = false;
}

FluidSurfaceState::FluidSurfaceState() = default;

FluidSurfaceState::~FluidSurfaceState() {
    Reset();
}

bool FluidSurfaceState::Initialize(vulkan::VulkanDevice* device, const std::string& shaderDirectory,
                                   std::span<const VkDescriptorSetLayout> layouts) {
    // Runs before the arguments are checked, so even a call with a null device or an empty folder
    // name drops what was loaded earlier.
    Reset();
    if (device == nullptr || shaderDirectory.empty()) {
        return false;
    }
    // Filled apart from the member, which is only touched once the whole load has succeeded.
    FluidPipelineSet loaded;
    if (!LoadFluidPipelinesFromFiles(device, shaderDirectory, loaded, layouts)) {
        return false;
    }
    m_device = device;
    m_shaderDirectory = shaderDirectory;
    m_pipelines.Release();
    // The move empties the local's pointers, so its destructor at the end of this function
    // releases nothing.
    m_pipelines = std::move(loaded);
    m_resourceCache = std::make_unique<FluidSurfaceResourceCache>(device);
    m_initialized = true;
    return true;
}

// Lets go of the extraction, the cache and the pipelines before forgetting the device. Calling it
// repeatedly is harmless, as the pointers are already null by then. The defaults written here must
// match the member initialisers in the header, such as 256 for m_maxVerticesPerCell.
void FluidSurfaceState::Reset() {
    m_extraction.reset();
    m_surfaceCount = 0;
    m_frameDispatches = 0;
    m_maxVerticesPerCell = 256;
    m_lastVertexCount = 0;
    m_onExtracted = nullptr;
    m_resourceCache.reset();
    m_pipelines.Release();
    m_device = nullptr;
    m_shaderDirectory.clear();
    m_initialized = false;
}

// Joins with a forward slash when one is needed: "shaders" and "a.spv" give "shaders/a.spv", while
// "shaders/" gives the same path without a doubled separator.
std::string FluidSurfaceState::JoinShaderPath(const std::string& directory, const std::string& fileName) {
    if (directory.empty()) {
        return fileName;
    }
    const char last = directory.back();
    if (last == '/' || last == '\\') {
        return directory + fileName;
    }
    return directory + '/' + fileName;
}

bool FluidSurfaceState::LoadFluidPipelinesFromFiles(vulkan::VulkanDevice* device, const std::string& directory,
                                                    FluidPipelineSet& set,
                                                    std::span<const VkDescriptorSetLayout> layouts) {
    // A shader larger than this is not one of ours; refusing it keeps a
    // stray huge file from being read whole into memory.
    constexpr std::streamoff kMaxShaderBytes = 16 * 1024 * 1024;
    std::array<std::vector<std::uint8_t>, kFluidPipelineCount> blobs;
    for (std::size_t i = 0; i < kFluidPipelineCount; ++i) {
        const std::string path = JoinShaderPath(directory, kFluidPipelineFiles[i]);
        // Opened at the end so that tellg gives the file's size; the read below has to seek back
        // to the start first.
        std::ifstream file(path, std::ios::binary | std::ios::ate);
        if (!file) {
            return false;
        }
        const std::streamoff size = file.tellg();
        // The lower bound also catches the -1 that tellg returns on failure, before it could be
        // cast to a huge unsigned size.
        if (size <= 0 || size > kMaxShaderBytes) {
            return false;
        }
        blobs[i].resize(static_cast<std::size_t>(size));
        file.seekg(0);
        if (!file.read(reinterpret_cast<char*>(blobs[i].data()), size)) {
            return false;
        }
    }
    return LoadFluidPipelinesFromMemory(device, blobs, set, layouts);
}

bool FluidSurfaceState::LoadFluidPipelinesFromMemory(
    vulkan::VulkanDevice* device, const std::array<std::vector<std::uint8_t>, kFluidPipelineCount>& blobs,
    FluidPipelineSet& set, std::span<const VkDescriptorSetLayout> layouts) {
    if (device == nullptr) {
        return false;
    }
    // Checked for the whole array up front, so an empty blob is refused before any GPU object is
    // made.
    for (const auto& blob : blobs) {
        if (blob.empty()) {
            return false;
        }
    }
    FluidPipelineSet made;
    for (std::size_t i = 0; i < kFluidPipelineCount; ++i) {
        if (!LoadFluidComputePipeline(device, blobs[i], layouts, made.modules[i], made.pipelines[i])) {
            return false;  // `made` releases what was created so far
        }
    }
    made.loaded = true;
    // The caller's old pipelines are given up only here, after the last step that can fail.
    set.Release();
    set = std::move(made);
    return true;
}

bool FluidSurfaceState::LoadFluidComputePipeline(vulkan::VulkanDevice* device, std::span<const std::uint8_t> blob,
                                                 std::span<const VkDescriptorSetLayout> layouts,
                                                 std::unique_ptr<vulkan::VulkanShaderModule>& module,
                                                 std::unique_ptr<vulkan::VulkanComputePipeline>& pipeline) {
    if (device == nullptr || blob.empty()) {
        return false;
    }
    // Word-aligned copy for the driver. The byte count is passed as read, so
    // the module creation refuses a size that is not whole words, a blob too
    // short to be SPIR-V or one without its magic, before the driver sees it.
    std::vector<std::uint32_t> words((blob.size() + 3) / 4, 0u);
    // The word count is rounded up, so the copy always fits: 10 bytes get 3 words, and the last
    // two bytes stay zero.
    std::memcpy(words.data(), blob.data(), blob.size());
    std::unique_ptr<vulkan::VulkanShaderModule> newModule =
        device->CreateShaderModule(ShaderStage::Compute, words.data(), blob.size());
    if (!newModule) {
        return false;
    }
    auto newPipeline = std::make_unique<vulkan::VulkanComputePipeline>();
    const std::vector<VkDescriptorSetLayout> layoutCopy(layouts.begin(), layouts.end());
    if (!newPipeline->Initialize(device, newModule.get(), layoutCopy)) {
        return false;
    }
    // Both outputs are replaced together, so a module is never handed out without its pipeline.
    module = std::move(newModule);
    pipeline = std::move(newPipeline);
    return true;
}

// An index of 7 or more gives null instead of reading past the array; so does a valid index while
// nothing is loaded.
vulkan::VulkanComputePipeline* FluidSurfaceState::GetPipeline(std::size_t index) const {
    return index < kFluidPipelineCount ? m_pipelines.pipelines[index].get() : nullptr;
}

vulkan::VulkanShaderModule* FluidSurfaceState::GetModule(std::size_t index) const {
    return index < kFluidPipelineCount ? m_pipelines.modules[index].get() : nullptr;
}

}  // namespace kavo::rhi
