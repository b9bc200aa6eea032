#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <vulkan/vulkan.h>

#include "engine/rhi/private/vulkan/device/device_caps.h"
#include "engine/rhi/private/vulkan/pipelines/pipeline_desc.h"
#include "engine/rhi/private/vulkan/resources/vulkan_memory.h"
#include "engine/rhi/rhi_pipeline.h"
#include "engine/rhi/shader_stage.h"

struct SDL_Window;

namespace kavo::rhi::vulkan {

class VulkanBuffer;
class VulkanCommandBuffer;
class VulkanFence;
class VulkanShaderModule;
class VulkanSwapchain;

/// Frame semaphores per kind; a swap chain may therefore hold at most 16 images.
inline constexpr std::uint32_t kFrameSemaphoreCount = 16;
/// Queue family index meaning "none".
inline constexpr std::uint32_t kNoQueueFamily = 0xFFFFFFFF;

/// Resources of one staged buffer write still executing on the GPU.
struct PendingUpload {
    VkCommandPool commandPool = VK_NULL_HANDLE;
    VkBuffer stagingBuffer = VK_NULL_HANDLE;
    VkDeviceMemory stagingMemory = VK_NULL_HANDLE;
    VkFence fence = VK_NULL_HANDLE;
};

/// How a device is made. The default is the engine's: window-system
/// extensions from SDL (the video subsystem must be up) and no validation.
struct VulkanDeviceDesc {
    /// A Vulkan-capable window; may be null once SDL video is initialised.
    SDL_Window* window = nullptr;
    /// No window system at all (offscreen work, tests): SDL is not asked, no
    /// surface or swap-chain extension is enabled, so nothing can be presented.
    bool headless = false;
    /// Loads the Khronos validation layer and reports its messages through the
    /// log. Listing the layer in VK_INSTANCE_LAYERS turns the reporting on too.
    bool validation = false;
    /// With validation on (by this desc or VK_INSTANCE_LAYERS), also runs the
    /// layer's synchronization checks (hazards between passes and frames)
    /// through VK_EXT_validation_features. Slow; meant for tests.
    bool synchronizationValidation = false;
    /// Enable mesh and task shading where offered; false opens the device
    /// without them, as a device that lacks them.
    bool meshShaders = true;
    /// Enable acceleration structures and ray-tracing pipelines where
    /// offered; false opens the device without them, as a device that lacks
    /// them (tests of the paths without ray tracing).
    bool rayTracing = true;
};

/// Root of the Vulkan layer: instance, chosen GPU, logical device and queues,
/// frame semaphores and in-flight staged uploads. Creates every other RHI
/// object; those keep a plain pointer back and must be destroyed before it.
/// Main thread only.
class VulkanDevice {
public:
    /// The engine's device (see VulkanDeviceDesc defaults); null on failure.
    [[nodiscard]] static std::unique_ptr<VulkanDevice> Create();
    [[nodiscard]] static std::unique_ptr<VulkanDevice> Create(const VulkanDeviceDesc& desc);

    virtual ~VulkanDevice();
    VulkanDevice(const VulkanDevice&) = delete;
    VulkanDevice& operator=(const VulkanDevice&) = delete;

    /// The window's surface and swap chain; null on failure and on a headless
    /// device, which has no presentation extensions.
    [[nodiscard]] virtual std::unique_ptr<VulkanSwapchain> CreateSwapchain(SDL_Window* window, std::uint32_t width,
                                                                           std::uint32_t height);

    /// A buffer with its own allocation; usage is a BufferUsage bit set. Null on failure.
    [[nodiscard]] virtual std::unique_ptr<VulkanBuffer> CreateBuffer(std::uint32_t usage, std::uint64_t size,
                                                                     const void* initialData);
    /// A shader module from codeSizeBytes bytes of SPIR-V. Null on failure.
    [[nodiscard]] virtual std::unique_ptr<VulkanShaderModule> CreateShaderModule(ShaderStage stage,
                                                                                 const std::uint32_t* code,
                                                                                 std::size_t codeSizeBytes);
    /// A graphics pipeline for dynamic rendering. Null on failure.
    [[nodiscard]] virtual std::unique_ptr<IRHIPipeline> CreateGraphicsPipeline(const GraphicsPipelineDesc& desc);
    /// A compute pipeline; null when the description has no shader or creation fails.
    [[nodiscard]] virtual std::unique_ptr<IRHIPipeline> CreateComputePipeline(const ComputePipelineDesc& desc);
    /// A primary command buffer with its own pool on the graphics family. Null on failure.
    [[nodiscard]] virtual std::unique_ptr<VulkanCommandBuffer> CreateCommandBuffer();
    /// A fence, created signalled when asked. Null on failure.
    [[nodiscard]] virtual std::unique_ptr<VulkanFence> CreateFence(bool signaled);
    /// Waits until the device is idle.
    virtual void WaitIdle();
    /// Submits one command buffer to the graphics queue without semaphores,
    /// signalling fence when given.
    virtual void Submit(VulkanCommandBuffer& commandBuffer, VulkanFence* fence);

    /// Releases finished staged uploads in order; with wait, waits for each first.
    void ReleasePendingUploads(bool wait);
    /// Takes over the resources of a submitted staged write.
    void AddPendingUpload(const PendingUpload& upload);
    [[nodiscard]] std::size_t GetPendingUploadCount() const { return m_pendingUploads.size(); }

    /// The memory type for an allocation and the flags its user should assume.
    [[nodiscard]] MemoryTypeChoice ChooseMemoryType(std::uint32_t typeBits, VkMemoryPropertyFlags required) const;
    /// Replaces the memory-type choice (null restores FindMemoryType).
    void SetMemoryTypeChooser(MemoryTypeChooser chooser) { m_memoryTypeChooser = std::move(chooser); }

    /// Validation errors reported since creation (0 unless validation is on).
    [[nodiscard]] std::uint32_t GetValidationErrorCount() const { return m_validationErrors; }
    /// True when the validation layer is on and its messages reach this device.
    [[nodiscard]] bool IsValidationOn() const { return m_validationMessages; }
    /// Whether the layer's synchronization checks run as well.
    [[nodiscard]] bool IsSynchronizationValidationOn() const { return m_synchronizationValidation; }
    /// Warning and error messages of the layer since creation, oldest first;
    /// the first kMaxKeptValidationMessages are kept, the count goes on.
    [[nodiscard]] const std::vector<std::string>& GetValidationMessages() const { return m_validationLog; }
    /// Warning and error messages reported since creation, kept or not.
    [[nodiscard]] std::uint32_t GetValidationMessageCount() const { return m_validationMessageCount; }
    static constexpr std::size_t kMaxKeptValidationMessages = 256;

    [[nodiscard]] VkInstance GetInstance() const { return m_instance; }
    [[nodiscard]] VkPhysicalDevice GetPhysicalDevice() const { return m_physicalDevice; }
    [[nodiscard]] VkDevice GetDevice() const { return m_device; }
    [[nodiscard]] VkQueue GetGraphicsQueue() const { return m_graphicsQueue; }
    /// Presentation always goes to the graphics queue.
    [[nodiscard]] VkQueue GetPresentQueue() const { return m_graphicsQueue; }
    [[nodiscard]] std::uint32_t GetGraphicsFamily() const { return m_graphicsFamily; }
    /// Null when there is no dedicated async-compute family.
    [[nodiscard]] VkQueue GetAsyncComputeQueue() const { return m_asyncComputeQueue; }
    [[nodiscard]] std::uint32_t GetAsyncComputeFamily() const { return m_asyncComputeFamily; }
    [[nodiscard]] const DeviceCaps& GetCaps() const { return m_caps; }
    /// Image-available semaphore of a frame slot; an index of 16 or more reads 0.
    [[nodiscard]] VkSemaphore GetImageAvailableSemaphore(std::uint32_t index) const;
    /// Render-finished semaphore of a swap-chain image; an index of 16 or more reads 0.
    [[nodiscard]] VkSemaphore GetRenderFinishedSemaphore(std::uint32_t index) const;
    /// True when the device can present (it was made with a window system).
    [[nodiscard]] bool HasSwapchainSupport() const { return !m_desc.headless; }

    /// Optional entry points; null when the matching capability is off.
    struct EntryPoints {
        PFN_vkCmdDrawMeshTasksEXT cmdDrawMeshTasks = nullptr;
        PFN_vkGetAccelerationStructureBuildSizesKHR getAccelerationStructureBuildSizes = nullptr;
        PFN_vkCreateAccelerationStructureKHR createAccelerationStructure = nullptr;
        PFN_vkDestroyAccelerationStructureKHR destroyAccelerationStructure = nullptr;
        PFN_vkCmdBuildAccelerationStructuresKHR cmdBuildAccelerationStructures = nullptr;
        PFN_vkGetAccelerationStructureDeviceAddressKHR getAccelerationStructureDeviceAddress = nullptr;
        PFN_vkCreateRayTracingPipelinesKHR createRayTracingPipelines = nullptr;
        PFN_vkGetRayTracingShaderGroupHandlesKHR getRayTracingShaderGroupHandles = nullptr;
        PFN_vkCmdTraceRaysKHR cmdTraceRays = nullptr;
    };
    [[nodiscard]] const EntryPoints& GetEntryPoints() const { return m_entryPoints; }

private:
    explicit VulkanDevice(const VulkanDeviceDesc& desc);

    [[nodiscard]] bool CreateInstance();
    [[nodiscard]] bool PickPhysicalDevice();
    [[nodiscard]] bool CreateLogicalDevice();
    [[nodiscard]] bool CreateSyncObjects();
    void ResolveEntryPoints();

    static VKAPI_ATTR VkBool32 VKAPI_CALL OnValidationMessage(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                                              VkDebugUtilsMessageTypeFlagsEXT types,
                                                              const VkDebugUtilsMessengerCallbackDataEXT* data,
                                                              void* self);

    VkInstance m_instance = VK_NULL_HANDLE;
    VkPhysicalDevice m_physicalDevice = VK_NULL_HANDLE;
    VkDevice m_device = VK_NULL_HANDLE;
    VkQueue m_graphicsQueue = VK_NULL_HANDLE;
    std::uint32_t m_graphicsFamily = kNoQueueFamily;
    VkQueue m_asyncComputeQueue = VK_NULL_HANDLE;
    std::uint32_t m_asyncComputeFamily = kNoQueueFamily;
    std::array<VkSemaphore, kFrameSemaphoreCount> m_imageAvailable{};
    std::array<VkSemaphore, kFrameSemaphoreCount> m_renderFinished{};
    DeviceCaps m_caps;
    EntryPoints m_entryPoints;
    std::vector<PendingUpload> m_pendingUploads;

    VulkanDeviceDesc m_desc;
    bool m_validationMessages = false;
    bool m_synchronizationValidation = false;
    VkDebugUtilsMessengerEXT m_messenger = VK_NULL_HANDLE;
    std::uint32_t m_validationErrors = 0;
    std::uint32_t m_validationMessageCount = 0;
    std::vector<std::string> m_validationLog;
    MemoryTypeChooser m_memoryTypeChooser;
};

}  // namespace kavo::rhi::vulkan
