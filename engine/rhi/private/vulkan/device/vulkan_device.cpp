/*
 * Brings up a Vulkan device in four steps and then acts as the factory for the objects that use
 * it. Instance, GPU choice, logical device and semaphores are made in that order, since each step
 * uses handles of the one before. Probed features become m_caps, which then steers the feature
 * chain, the extension list and the entry points. Staging resources of uploads wait in a list
 * until their fences signal. Teardown runs in reverse and copes with a device that was only partly
 * built.
 */
#include "engine/rhi/private/vulkan/device/vulkan_device.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

#include <SDL2/SDL.h>
#include <SDL2/SDL_vulkan.h>

#include "engine/core/log.h"
#include "engine/rhi/private/vulkan/commands/vulkan_command_buffer.h"
#include "engine/rhi/private/vulkan/commands/vulkan_fence.h"
#include "engine/rhi/private/vulkan/device/gpu_selection.h"
#include "engine/rhi/private/vulkan/device/vulkan_check.h"
#include "engine/rhi/private/vulkan/device/vulkan_debug_name.h"
#include "engine/rhi/private/vulkan/device/vulkan_swapchain.h"
#include "engine/rhi/private/vulkan/pipelines/vulkan_pipeline.h"
#include "engine/rhi/private/vulkan/pipelines/vulkan_shader_module.h"
#include "engine/rhi/private/vulkan/resources/vulkan_buffer.h"

namespace kavo::rhi::vulkan {
namespace {

using core::Log;
using core::LogLevel;

constexpr const char* kValidationLayer = "VK_LAYER_KHRONOS_validation";

// The standard loader route: a validation layer listed in VK_INSTANCE_LAYERS is
// loaded without our asking, and its messages should reach the log as well.
bool EnvironmentListsValidationLayer() {
    // getenv returns null for an unset variable, which counts as not listed. The search is by
    // substring, so a list such as "VK_LAYER_A:VK_LAYER_KHRONOS_validation" matches whatever the
    // separator is.
    const char* layers = std::getenv("VK_INSTANCE_LAYERS");
    return layers != nullptr && std::string_view(layers).find(kValidationLayer) != std::string_view::npos;
}

// The first call only reports the count and the second fills the array, the usual Vulkan
// enumeration in two calls.
bool InstanceHasLayer(const char* name) {
    std::uint32_t count = 0;
    vkEnumerateInstanceLayerProperties(&count, nullptr);
    std::vector<VkLayerProperties> layers(count);
    vkEnumerateInstanceLayerProperties(&count, layers.data());
    for (const VkLayerProperties& layer : layers) {
        if (std::strcmp(layer.layerName, name) == 0) {
            return true;
        }
    }
    return false;
}

// With a null layer the query covers what the loader and drivers offer; with a layer name it
// covers the extensions that layer itself provides.
bool InstanceHasExtension(const char* name, const char* layer = nullptr) {
    std::uint32_t count = 0;
    vkEnumerateInstanceExtensionProperties(layer, &count, nullptr);
    std::vector<VkExtensionProperties> extensions(count);
    vkEnumerateInstanceExtensionProperties(layer, &count, extensions.data());
    // The second call writes back how many entries it filled, so the list is cut to that before it
    // is searched.
    extensions.resize(count);
    for (const VkExtensionProperties& extension : extensions) {
        if (std::strcmp(extension.extensionName, name) == 0) {
            return true;
        }
    }
    return false;
}

// The position in the returned vector is the Vulkan queue family index, so callers must not
// reorder or filter it.
std::vector<VkQueueFamilyProperties> QueueFamilies(VkPhysicalDevice gpu) {
    std::uint32_t count = 0;
    vkGetPhysicalDeviceQueueFamilyProperties(gpu, &count, nullptr);
    std::vector<VkQueueFamilyProperties> families(count);
    vkGetPhysicalDeviceQueueFamilyProperties(gpu, &count, families.data());
    return families;
}

// Keeps one entry per family in the same order, so an index found in the flags is still a valid
// queue family index.
std::vector<VkQueueFlags> FamilyFlags(const std::vector<VkQueueFamilyProperties>& families) {
    std::vector<VkQueueFlags> flags;
    flags.reserve(families.size());
    for (const VkQueueFamilyProperties& family : families) {
        flags.push_back(family.queueFlags);
    }
    return flags;
}

// The info severity is left out on purpose of the mask, so such messages do not reach the
// callback. The self pointer comes back as the callback's user data and must stay valid as long as
// the messenger lives.
VkDebugUtilsMessengerCreateInfoEXT MessengerInfo(void* self, PFN_vkDebugUtilsMessengerCallbackEXT callback) {
    VkDebugUtilsMessengerCreateInfoEXT info{VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT};
    info.messageSeverity = VK_DEBUG_UTILS_MESSAGE_SEVERITY_VERBOSE_BIT_EXT |
                           VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT |
                           VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
    info.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT |
                       VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT;
    info.pfnUserCallback = callback;
    info.pUserData = self;
    return info;
}

}  // namespace

// Only stores the description and makes no Vulkan call, so everything that can fail happens in
// Create, which can report it by returning null.
VulkanDevice::VulkanDevice(const VulkanDeviceDesc& desc) : m_desc(desc) {}

std::unique_ptr<VulkanDevice> VulkanDevice::Create() {
    return Create(VulkanDeviceDesc{});
}

std::unique_ptr<VulkanDevice> VulkanDevice::Create(const VulkanDeviceDesc& desc) {
    std::unique_ptr<VulkanDevice> device(new VulkanDevice(desc));
    // The || chain stops at the first step that fails, so a later step never runs with a missing
    // instance, GPU or device handle.
    if (!device->CreateInstance() || !device->PickPhysicalDevice() || !device->CreateLogicalDevice() ||
        !device->CreateSyncObjects()) {
        return nullptr;  // the destructor releases whatever was made
    }
    Log(LogLevel::Info, kLogCategory, "Vulkan device initialized successfully");
    return device;
}

// Each handle is tested before use because Create also destroys devices that stopped halfway.
// Objects made from the device go before the device, and the messenger goes before the instance it
// belongs to.
VulkanDevice::~VulkanDevice() {
    if (m_device != VK_NULL_HANDLE) {
        // Queued work may still use the semaphores and staging buffers, so the device must be idle
        // before they are destroyed.
        vkDeviceWaitIdle(m_device);
        ReleasePendingUploads(true);
        for (std::uint32_t i = 0; i < kFrameSemaphoreCount; ++i) {
            if (m_imageAvailable[i] != VK_NULL_HANDLE) {
                vkDestroySemaphore(m_device, m_imageAvailable[i], nullptr);
            }
            if (m_renderFinished[i] != VK_NULL_HANDLE) {
                vkDestroySemaphore(m_device, m_renderFinished[i], nullptr);
            }
        }
        // Must happen while the handle is still owned here: once the device is destroyed, the
        // driver may give a new device the same handle value.
        ForgetImageDebugNameDevice(m_device);
        vkDestroyDevice(m_device, nullptr);
    }
    if (m_instance != VK_NULL_HANDLE) {
        if (m_messenger != VK_NULL_HANDLE) {
            // The destroy function belongs to an extension, so its address is asked from the
            // instance, which therefore has to be alive still.
            auto destroy = reinterpret_cast<PFN_vkDestroyDebugUtilsMessengerEXT>(
                vkGetInstanceProcAddr(m_instance, "vkDestroyDebugUtilsMessengerEXT"));
            if (destroy != nullptr) {
                destroy(m_instance, m_messenger, nullptr);
            }
        }
        vkDestroyInstance(m_instance, nullptr);
    }
}

bool VulkanDevice::CreateInstance() {
    std::vector<const char*> extensions;
    // A headless device asks for no window-system extensions, so it needs neither SDL video nor a
    // window.
    if (!m_desc.headless) {
        unsigned int count = 0;
        // SDL answers without a window only once its video subsystem is up; asked
        // earlier it would crash rather than fail.
        const bool videoReady = m_desc.window != nullptr || SDL_WasInit(SDL_INIT_VIDEO) != 0;
        // When video is not ready, the && skips the SDL call, count stays 0 and the check below
        // reports the failure.
        const bool counted = videoReady && SDL_Vulkan_GetInstanceExtensions(m_desc.window, &count, nullptr) == SDL_TRUE;
        extensions.resize(count);
        if (!counted || count == 0 ||
            SDL_Vulkan_GetInstanceExtensions(m_desc.window, &count, extensions.data()) != SDL_TRUE) {
            Log(LogLevel::Error, kLogCategory, "SDL_Vulkan_GetInstanceExtensions failed — Vulkan not available");
            return false;
        }
        extensions.resize(count);
    }

    // Debug utils carries both object names and validation messages; drivers
    // that lack it only lose those.
    const bool debugUtils = InstanceHasExtension(VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
    if (debugUtils) {
        extensions.push_back(VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
    }

    std::vector<const char*> layers;
    // If the environment already loads the layer, it is not added to the layer list and not looked
    // up. Otherwise the layer is requested only when the description asks for it and it is
    // installed; a missing layer costs a warning, not the device.
    m_validationMessages = EnvironmentListsValidationLayer();
    if (m_desc.validation && !m_validationMessages) {
        if (InstanceHasLayer(kValidationLayer)) {
            layers.push_back(kValidationLayer);
            m_validationMessages = true;
        } else {
            Log(LogLevel::Warning, kLogCategory, "Vulkan validation requested but {} is not installed",
                kValidationLayer);
        }
    }
    // Messages arrive through debug utils, so without that extension the flag goes back to false
    // even if the layer is loaded. The messenger and the synchronization checks below both depend
    // on this final value.
    m_validationMessages = m_validationMessages && debugUtils;

    // The synchronization checks are a feature of the validation layer, asked
    // for through its own extension.
    const VkValidationFeatureEnableEXT syncEnable = VK_VALIDATION_FEATURE_ENABLE_SYNCHRONIZATION_VALIDATION_EXT;
    // Filled in regardless but chained only when syncChecks is set. It points at the local
    // syncEnable, so both must live until vkCreateInstance returns.
    VkValidationFeaturesEXT features{VK_STRUCTURE_TYPE_VALIDATION_FEATURES_EXT};
    features.enabledValidationFeatureCount = 1;
    features.pEnabledValidationFeatures = &syncEnable;
    bool syncChecks = false;
    if (m_validationMessages && m_desc.synchronizationValidation) {
        // The extension is looked up on the layer, because the layer and not the driver provides
        // it.
        if (InstanceHasExtension(VK_EXT_VALIDATION_FEATURES_EXTENSION_NAME, kValidationLayer)) {
            extensions.push_back(VK_EXT_VALIDATION_FEATURES_EXTENSION_NAME);
            syncChecks = true;
        } else {
            Log(LogLevel::Warning, kLogCategory, "Vulkan synchronization validation requested but {} lacks {}",
                kValidationLayer, VK_EXT_VALIDATION_FEATURES_EXTENSION_NAME);
        }
    }

    VkApplicationInfo app{VK_STRUCTURE_TYPE_APPLICATION_INFO};
    app.pApplicationName = "KavoEngine";
    app.applicationVersion = VK_MAKE_VERSION(1, 0, 0);
    app.pEngineName = "Tarnwell";
    app.engineVersion = VK_MAKE_VERSION(1, 0, 0);
    // The device code below chains the Vulkan 1.2 and 1.3 feature structs, which require an
    // instance that asks for at least this API version.
    app.apiVersion = VK_API_VERSION_1_3;

    // Chained into creation so messages of vkCreateInstance itself are seen too.
    const VkDebugUtilsMessengerCreateInfoEXT messengerInfo = MessengerInfo(this, &OnValidationMessage);

    VkInstanceCreateInfo info{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
    info.pNext = m_validationMessages ? &messengerInfo : nullptr;
    if (syncChecks) {
        // Put in front of what is already chained, giving info -> features -> messengerInfo.
        // syncChecks implies validation messages, so the messenger is present in this case.
        features.pNext = info.pNext;
        info.pNext = &features;
    }
    info.pApplicationInfo = &app;
    info.enabledExtensionCount = static_cast<std::uint32_t>(extensions.size());
    info.ppEnabledExtensionNames = extensions.data();
    info.enabledLayerCount = static_cast<std::uint32_t>(layers.size());
    info.ppEnabledLayerNames = layers.data();
    const VkResult result = vkCreateInstance(&info, nullptr, &m_instance);
    if (result != VK_SUCCESS) {
        // Reset so that the destructor does not try to destroy an instance that was never created.
        m_instance = VK_NULL_HANDLE;
        Log(LogLevel::Error, kLogCategory, "Failed to create Vulkan instance ({})", static_cast<int>(result));
        return false;
    }

    if (m_validationMessages) {
        Log(LogLevel::Info, kLogCategory, "Vulkan validation on: its messages go to the log");
        if (syncChecks) {
            Log(LogLevel::Info, kLogCategory, "Vulkan synchronization validation on");
        }
        // Recorded only now that the instance exists with the checks enabled, so the member tells
        // what is really running and not what was requested.
        m_synchronizationValidation = syncChecks;
        auto create = reinterpret_cast<PFN_vkCreateDebugUtilsMessengerEXT>(
            vkGetInstanceProcAddr(m_instance, "vkCreateDebugUtilsMessengerEXT"));
        // A messenger that cannot be made is not fatal: the instance is kept and the device works
        // without the messages.
        if (create != nullptr) {
            CheckVk(create(m_instance, &messengerInfo, nullptr, &m_messenger));
        }
    }
    return true;
}

// Called by Vulkan for each message that passes the messenger's masks. A warning raises the
// message count; an error raises both the message count and the error count. Verbose messages are
// neither counted nor logged.
VKAPI_ATTR VkBool32 VKAPI_CALL VulkanDevice::OnValidationMessage(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                                                 VkDebugUtilsMessageTypeFlagsEXT /*types*/,
                                                                 const VkDebugUtilsMessengerCallbackDataEXT* data,
                                                                 void* self) {
    // Guards against missing text, so the log and the kept list get an empty string instead of a
    // null pointer.
    const char* message = data != nullptr && data->pMessage != nullptr ? data->pMessage : "";
    const bool reported = (severity & (VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT |
                                       VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT)) != 0;
    if (reported && self != nullptr) {
        // Kept for the caller to judge (tests fail on any message the device
        // itself does not cause); bounded, so a flood costs no memory.
        auto* device = static_cast<VulkanDevice*>(self);
        // Counts beyond the limit of kept texts, so the count can be larger than the size of
        // m_validationLog.
        ++device->m_validationMessageCount;
        if (device->m_validationLog.size() < kMaxKeptValidationMessages) {
            device->m_validationLog.emplace_back(message);
        }
    }
    if ((severity & VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT) != 0) {
        if (self != nullptr) {
            ++static_cast<VulkanDevice*>(self)->m_validationErrors;
        }
        Log(LogLevel::Error, kLogCategory, "Vulkan validation: {}", message);
    } else if ((severity & VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT) != 0) {
        Log(LogLevel::Warning, kLogCategory, "Vulkan validation: {}", message);
    }
    return VK_FALSE;  // never abort the call
}

// Describes each GPU in a plain GpuInfo and leaves the choice to SelectGpu, so the selection
// itself makes no use of Vulkan handles.
bool VulkanDevice::PickPhysicalDevice() {
    std::uint32_t count = 0;
    vkEnumeratePhysicalDevices(m_instance, &count, nullptr);
    std::vector<VkPhysicalDevice> gpus(count);
    vkEnumeratePhysicalDevices(m_instance, &count, gpus.data());
    gpus.resize(count);

    std::vector<GpuInfo> infos;
    infos.reserve(gpus.size());
    for (VkPhysicalDevice gpu : gpus) {
        VkPhysicalDeviceProperties properties{};
        vkGetPhysicalDeviceProperties(gpu, &properties);
        GpuInfo info;
        info.name = properties.deviceName;
        info.type = properties.deviceType;
        info.apiVersion = properties.apiVersion;
        info.queueFamilies = FamilyFlags(QueueFamilies(gpu));
        // Exactly one entry is added per GPU and in the same order, which is what lets the chosen
        // index be used on gpus below.
        infos.push_back(std::move(info));
    }
    const std::optional<std::size_t> choice = SelectGpu(infos);
    if (!choice) {
        return false;
    }
    m_physicalDevice = gpus[*choice];
    return true;
}

// Works in one pass: pick queue families, probe the GPU, turn the probe into m_caps, drop what the
// description switches off, build the feature chain from the result, create the device, then fetch
// queues and entry points. A feature must be settled in m_caps before the chain is built, or the
// caps and the device would disagree.
bool VulkanDevice::CreateLogicalDevice() {
    const std::vector<VkQueueFamilyProperties> families = QueueFamilies(m_physicalDevice);
    const std::vector<VkQueueFlags> flags = FamilyFlags(families);
    const std::optional<std::uint32_t> graphics = FindGraphicsFamily(flags);
    if (!graphics) {
        Log(LogLevel::Error, kLogCategory, "No graphics queue family found");
        return false;
    }
    m_graphicsFamily = *graphics;
    const std::optional<std::uint32_t> asyncCompute = FindAsyncComputeFamily(flags);

    // The create infos hold a pointer to this value, so it has to outlive vkCreateDevice. Both
    // queues share it.
    const float priority = 1.0f;
    std::vector<VkDeviceQueueCreateInfo> queues;
    VkDeviceQueueCreateInfo queue{VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO};
    queue.queueFamilyIndex = m_graphicsFamily;
    queue.queueCount = 1;
    queue.pQueuePriorities = &priority;
    queues.push_back(queue);
    // push_back copied the struct, so it is reused with only the family index changed. The result
    // is one queue from each family, or just the graphics queue if no async-compute family was
    // found.
    if (asyncCompute) {
        queue.queueFamilyIndex = *asyncCompute;
        queues.push_back(queue);
    }

    // Probe.
    DeviceProbe probe;
    // Links all the feature structs so that a single query fills them: features -> vulkan12 ->
    // vulkan13 -> rayTracingPipeline -> accelerationStructure -> meshShader. Each pNext is set
    // here, and the last one must be null to end the chain.
    probe.vulkan12.pNext = &probe.vulkan13;
    probe.vulkan13.pNext = &probe.rayTracingPipeline;
    probe.rayTracingPipeline.pNext = &probe.accelerationStructure;
    probe.accelerationStructure.pNext = &probe.meshShader;
    probe.meshShader.pNext = nullptr;
    VkPhysicalDeviceFeatures2 features{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2};
    features.pNext = &probe.vulkan12;
    vkGetPhysicalDeviceFeatures2(m_physicalDevice, &features);
    // The core features and, further down, the limits sit in local query structs, so they are
    // copied into the probe for DeriveDeviceCaps to see.
    probe.core = features.features;

    VkPhysicalDeviceProperties2 properties{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2};
    probe.rayTracingProperties.pNext = &probe.subgroup;
    probe.subgroup.pNext = nullptr;
    properties.pNext = &probe.rayTracingProperties;
    vkGetPhysicalDeviceProperties2(m_physicalDevice, &properties);
    probe.limits = properties.properties.limits;
    probe.deviceType = properties.properties.deviceType;

    std::uint32_t extensionCount = 0;
    vkEnumerateDeviceExtensionProperties(m_physicalDevice, nullptr, &extensionCount, nullptr);
    std::vector<VkExtensionProperties> extensionList(extensionCount);
    vkEnumerateDeviceExtensionProperties(m_physicalDevice, nullptr, &extensionCount, extensionList.data());
    for (const VkExtensionProperties& extension : extensionList) {
        probe.extensions.emplace_back(extension.extensionName);
    }
    // Sparse binding is a property of the queue family as well as of the device, and flags is
    // indexed by family, so the graphics family can be tested directly.
    probe.graphicsFamilySparseBinding = (flags[m_graphicsFamily] & VK_QUEUE_SPARSE_BINDING_BIT) != 0;
    m_caps = DeriveDeviceCaps(probe);
    // Switching a capability off at this point is enough: the feature structs, the extension list
    // and the entry points below all follow m_caps.
    if (!m_desc.meshShaders) {
        m_caps.meshShader = false;
        m_caps.taskShader = false;
    }
    if (!m_desc.rayTracing) {
        m_caps.rayTracing = false;
        m_caps.accelStruct = false;
        // The sizes and limits are cleared along with the flags, so no ray tracing value is left
        // behind on a device that has it disabled.
        m_caps.shaderGroupHandleSize = 0;
        m_caps.shaderGroupBaseAlignment = 0;
        m_caps.shaderGroupHandleAlignment = 0;
        m_caps.maxRayRecursionDepth = 0;
    }

    // Logged only if at least one of these four is missing; ASTC and ETC2 are printed for
    // information but do not trigger the line.
    if (!m_caps.fillModeNonSolid || !m_caps.samplerAnisotropy || !m_caps.multiDrawIndirect ||
        !m_caps.textureCompressionBC) {
        Log(LogLevel::Info, kLogCategory,
            "Device caps: fillModeNonSolid={} samplerAnisotropy={} multiDrawIndirect={} BC={} ASTC={} ETC2={} "
            "(missing ones use the fallback paths)",
            m_caps.fillModeNonSolid, m_caps.samplerAnisotropy, m_caps.multiDrawIndirect, m_caps.textureCompressionBC,
            m_caps.textureCompressionASTC, m_caps.textureCompressionETC2);
    }

    // Fragment shading rate.
    VkPhysicalDeviceFragmentShadingRateFeaturesKHR shadingRate{
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FRAGMENT_SHADING_RATE_FEATURES_KHR};
    VkPhysicalDeviceFeatures2 shadingRateQuery{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2};
    shadingRateQuery.pNext = &shadingRate;
    vkGetPhysicalDeviceFeatures2(m_physicalDevice, &shadingRateQuery);
    // The extension and the attachment feature bit are both needed, because a device may offer the
    // extension with only its other shading rate modes.
    if (HasExtension(probe.extensions, VK_KHR_FRAGMENT_SHADING_RATE_EXTENSION_NAME) &&
        shadingRate.attachmentFragmentShadingRate == VK_TRUE) {
        VkPhysicalDeviceFragmentShadingRatePropertiesKHR rateProperties{
            VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FRAGMENT_SHADING_RATE_PROPERTIES_KHR};
        VkPhysicalDeviceProperties2 rateQuery{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2};
        rateQuery.pNext = &rateProperties;
        vkGetPhysicalDeviceProperties2(m_physicalDevice, &rateQuery);
        m_caps.shadingRateTexelWidth = rateProperties.maxFragmentShadingRateAttachmentTexelSize.width;
        m_caps.shadingRateTexelHeight = rateProperties.maxFragmentShadingRateAttachmentTexelSize.height;
        // A zero in either dimension would make the tile size unusable, so it turns the feature
        // off. For example 16x16 gives true and 0x0 gives false.
        m_caps.attachmentShadingRate = m_caps.shadingRateTexelWidth != 0 && m_caps.shadingRateTexelHeight != 0;
    }

    // Features to enable, one chain.
    VkPhysicalDeviceFeatures2 enable{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2};
    // A reference into the enable struct, so the assignments below land directly in the chain
    // given to vkCreateDevice. Asking for a feature the GPU lacks makes device creation fail,
    // which is why values are taken from m_caps or the probe.
    VkPhysicalDeviceFeatures& core = enable.features;
    core.fillModeNonSolid = m_caps.fillModeNonSolid;
    core.largePoints = m_caps.largePoints;
    core.samplerAnisotropy = m_caps.samplerAnisotropy;
    core.textureCompressionBC = m_caps.textureCompressionBC;
    core.textureCompressionASTC_LDR = m_caps.textureCompressionASTC;
    core.textureCompressionETC2 = m_caps.textureCompressionETC2;
    core.geometryShader = probe.core.geometryShader;
    core.multiDrawIndirect = probe.core.multiDrawIndirect;
    core.drawIndirectFirstInstance = probe.core.drawIndirectFirstInstance;
    core.shaderInt64 = probe.core.shaderInt64;
    core.imageCubeArray = probe.core.imageCubeArray;
    // Binding and 2D residency follow the same capability, so sparse images are enabled as a pair
    // or not at all.
    core.sparseBinding = m_caps.sparseImages;
    core.sparseResidencyImage2D = m_caps.sparseImages;

    VkPhysicalDeviceVulkan12Features v12{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES};
    v12.descriptorIndexing = m_caps.bindless;
    v12.descriptorBindingPartiallyBound = m_caps.descriptorBindingPartiallyBound;
    v12.descriptorBindingSampledImageUpdateAfterBind = m_caps.descriptorBindingSampledImageUpdateAfterBind;
    v12.descriptorBindingStorageBufferUpdateAfterBind = m_caps.descriptorBindingStorageBufferUpdateAfterBind;
    v12.runtimeDescriptorArray = m_caps.runtimeDescriptorArray;
    v12.shaderSampledImageArrayNonUniformIndexing = m_caps.shaderSampledImageArrayNonUniformIndexing;
    v12.shaderStorageBufferArrayNonUniformIndexing = m_caps.shaderStorageBufferArrayNonUniformIndexing;
    v12.bufferDeviceAddress = m_caps.bufferDeviceAddress;
    v12.drawIndirectCount = m_caps.drawIndirectCount;
    // Depth-only layouts (shadow maps, depth pre-pass) are valid only with this on.
    v12.separateDepthStencilLayouts = m_caps.separateDepthStencilLayouts;
    enable.pNext = &v12;

    VkPhysicalDeviceVulkan13Features v13{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES};
    // Requested without looking at the probe, since Vulkan 1.3 obliges implementations to support
    // both this and synchronization2.
    v13.dynamicRendering = VK_TRUE;
    v13.synchronization2 = VK_TRUE;
    v13.shaderDemoteToHelperInvocation = probe.vulkan13.shaderDemoteToHelperInvocation;
    // Compute shaders built for Vulkan 1.3 declare their workgroup size by id,
    // which is valid only with maintenance4.
    v13.maintenance4 = probe.vulkan13.maintenance4;
    v12.pNext = &v13;
    // Points at the last pNext of the chain. Each optional struct is written there and the tail
    // moves on to its own pNext. With mesh shaders off and the other two on, the chain is v12 ->
    // v13 -> rayTracing -> accel -> rateEnable.
    void** tail = &v13.pNext;

    // The optional structs are declared outside their if blocks because the chain points at them
    // until vkCreateDevice has returned.
    VkPhysicalDeviceMeshShaderFeaturesEXT mesh{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MESH_SHADER_FEATURES_EXT};
    if (m_caps.meshShader || m_caps.taskShader) {
        mesh.taskShader = m_caps.taskShader;
        mesh.meshShader = m_caps.meshShader;
        *tail = &mesh;
        tail = &mesh.pNext;
    }
    VkPhysicalDeviceRayTracingPipelineFeaturesKHR rayTracing{
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_RAY_TRACING_PIPELINE_FEATURES_KHR};
    VkPhysicalDeviceAccelerationStructureFeaturesKHR accel{
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ACCELERATION_STRUCTURE_FEATURES_KHR};
    if (m_caps.rayTracing) {
        rayTracing.rayTracingPipeline = VK_TRUE;
        accel.accelerationStructure = VK_TRUE;
        *tail = &rayTracing;
        // The two structs are linked to each other first and the tail then moves past both, so a
        // later struct follows accel and does not overwrite the link.
        rayTracing.pNext = &accel;
        tail = &accel.pNext;
    }
    VkPhysicalDeviceFragmentShadingRateFeaturesKHR rateEnable{
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FRAGMENT_SHADING_RATE_FEATURES_KHR};
    if (m_caps.attachmentShadingRate) {
        rateEnable.attachmentFragmentShadingRate = VK_TRUE;
        *tail = &rateEnable;
        tail = &rateEnable.pNext;
    }

    const std::vector<const char*> extensions = DeviceExtensionsFor(m_caps, HasSwapchainSupport());
    VkDeviceCreateInfo info{VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO};
    info.pNext = &enable;
    info.queueCreateInfoCount = static_cast<std::uint32_t>(queues.size());
    info.pQueueCreateInfos = queues.data();
    info.enabledExtensionCount = static_cast<std::uint32_t>(extensions.size());
    info.ppEnabledExtensionNames = extensions.data();
    const VkResult result = vkCreateDevice(m_physicalDevice, &info, nullptr, &m_device);
    if (result != VK_SUCCESS) {
        // Keeps the destructor from waiting on or destroying a device that does not exist; the
        // instance is still released.
        m_device = VK_NULL_HANDLE;
        Log(LogLevel::Error, kLogCategory, "Failed to create Vulkan logical device ({})", static_cast<int>(result));
        return false;
    }

    Log(LogLevel::Info, kLogCategory,
        "Device caps: bindless={} meshShader={} bufferDeviceAddress={} drawIndirectCount={} bindlessSlots={} "
        "rayTracing={} accelStruct={}",
        m_caps.bindless, m_caps.meshShader, m_caps.bufferDeviceAddress, m_caps.drawIndirectCount, m_caps.bindlessSlots,
        m_caps.rayTracing, m_caps.accelStruct);

    // Each family was created with one queue, so index 0 is the only valid one.
    vkGetDeviceQueue(m_device, m_graphicsFamily, 0, &m_graphicsQueue);
    if (asyncCompute) {
        m_asyncComputeFamily = *asyncCompute;
        vkGetDeviceQueue(m_device, m_asyncComputeFamily, 0, &m_asyncComputeQueue);
        // Set after device creation because it depends on the fetched queue and not on a probed
        // feature.
        m_caps.asyncCompute = m_asyncComputeQueue != VK_NULL_HANDLE;
        Log(LogLevel::Info, kLogCategory, "Async-compute queue available (family {})", m_asyncComputeFamily);
    } else {
        Log(LogLevel::Info, kLogCategory, "No dedicated async-compute queue; compute falls back to the graphics queue");
    }
    Log(LogLevel::Info, kLogCategory, "Attachment-based VRS (fragment shading rate): {}",
        m_caps.attachmentShadingRate ? "supported" : "unsupported");

    // Needs m_device, and may still take capabilities back, so the caps logged above are those
    // from before this step.
    ResolveEntryPoints();
    return true;
}

// Extension functions are fetched from the device by name. Capabilities and pointers are then
// brought in line, so callers can test the capability instead of each pointer.
void VulkanDevice::ResolveEntryPoints() {
    // The reference parameter gives the lambda the exact function pointer type of the member, so
    // one cast serves every entry point.
    auto resolve = [this](auto& function, const char* name) {
        function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(vkGetDeviceProcAddr(m_device, name));
        return function != nullptr;
    };
    // Starts as true so that a capability that is already off does not count as a failed lookup.
    bool meshResolved = true;
    if (m_caps.meshShader) {
        meshResolved = resolve(m_entryPoints.cmdDrawMeshTasks, "vkCmdDrawMeshTasksEXT");
    }
    bool rayTracingResolved = true;
    if (m_caps.rayTracing) {
        EntryPoints& e = m_entryPoints;
        // Every one is resolved (no short-circuit) so the list is complete or cleared below.
        rayTracingResolved &= resolve(e.getAccelerationStructureBuildSizes, "vkGetAccelerationStructureBuildSizesKHR");
        rayTracingResolved &= resolve(e.createAccelerationStructure, "vkCreateAccelerationStructureKHR");
        rayTracingResolved &= resolve(e.destroyAccelerationStructure, "vkDestroyAccelerationStructureKHR");
        rayTracingResolved &= resolve(e.cmdBuildAccelerationStructures, "vkCmdBuildAccelerationStructuresKHR");
        rayTracingResolved &=
            resolve(e.getAccelerationStructureDeviceAddress, "vkGetAccelerationStructureDeviceAddressKHR");
        rayTracingResolved &= resolve(e.createRayTracingPipelines, "vkCreateRayTracingPipelinesKHR");
        rayTracingResolved &= resolve(e.getRayTracingShaderGroupHandles, "vkGetRayTracingShaderGroupHandlesKHR");
        rayTracingResolved &= resolve(e.cmdTraceRays, "vkCmdTraceRaysKHR");
    }
    ClearCapsWithoutEntryPoints(m_caps, meshResolved, rayTracingResolved);
    if (!m_caps.meshShader) {
        m_entryPoints.cmdDrawMeshTasks = nullptr;
    }
    if (!m_caps.rayTracing) {
        // The whole struct is reset to drop a partly resolved ray tracing set, and the mesh
        // pointer is carried across the reset. If only vkCmdTraceRaysKHR were missing, the seven
        // resolved pointers would go too, while mesh shading would keep working.
        const PFN_vkCmdDrawMeshTasksEXT meshTasks = m_entryPoints.cmdDrawMeshTasks;
        m_entryPoints = EntryPoints{};
        m_entryPoints.cmdDrawMeshTasks = meshTasks;
    }
}

// Makes one pair of semaphores per slot. On failure the ones already made stay in the arrays,
// where the destructor finds and destroys them.
bool VulkanDevice::CreateSyncObjects() {
    VkSemaphoreCreateInfo info{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
    for (std::uint32_t i = 0; i < kFrameSemaphoreCount; ++i) {
        if (CheckVk(vkCreateSemaphore(m_device, &info, nullptr, &m_imageAvailable[i])) != VK_SUCCESS ||
            CheckVk(vkCreateSemaphore(m_device, &info, nullptr, &m_renderFinished[i])) != VK_SUCCESS) {
            // A missing semaphore would surface much later as a broken frame; fail here instead.
            return false;
        }
    }
    return true;
}

// An index outside the range falls back to slot 0 instead of reading past the array, so callers
// should keep their index below kFrameSemaphoreCount to get distinct semaphores.
VkSemaphore VulkanDevice::GetImageAvailableSemaphore(std::uint32_t index) const {
    return m_imageAvailable[index < kFrameSemaphoreCount ? index : 0];
}

VkSemaphore VulkanDevice::GetRenderFinishedSemaphore(std::uint32_t index) const {
    return m_renderFinished[index < kFrameSemaphoreCount ? index : 0];
}

// Both refusals are logged and return null, so callers must check the result. The first concerns
// how the device was set up, the second only this call.
std::unique_ptr<VulkanSwapchain> VulkanDevice::CreateSwapchain(SDL_Window* window, std::uint32_t width,
                                                               std::uint32_t height) {
    if (!HasSwapchainSupport()) {
        Log(LogLevel::Error, kLogCategory, "Cannot create a swap chain: the device has no window system");
        return nullptr;
    }
    if (window == nullptr) {
        Log(LogLevel::Error, kLogCategory, "Cannot create a swap chain without a window");
        return nullptr;
    }
    return VulkanSwapchain::Create(this, window, width, height);
}

// The new buffer receives this device as a plain pointer, as do the other objects made here.
std::unique_ptr<VulkanBuffer> VulkanDevice::CreateBuffer(std::uint32_t usage, std::uint64_t size,
                                                         const void* initialData) {
    return VulkanBuffer::Create(this, usage, size, initialData);
}

std::unique_ptr<VulkanShaderModule> VulkanDevice::CreateShaderModule(ShaderStage stage, const std::uint32_t* code,
                                                                     std::size_t codeSizeBytes) {
    return VulkanShaderModule::Create(this, stage, code, codeSizeBytes);
}

std::unique_ptr<IRHIPipeline> VulkanDevice::CreateGraphicsPipeline(const GraphicsPipelineDesc& desc) {
    auto pipeline = std::make_unique<VulkanGraphicsPipeline>();
    // If initialization fails, the unique_ptr destroys the unfinished pipeline on return and the
    // caller gets null.
    if (!pipeline->Initialize(this, desc)) {
        return nullptr;
    }
    return pipeline;
}

std::unique_ptr<IRHIPipeline> VulkanDevice::CreateComputePipeline(const ComputePipelineDesc& desc) {
    // A compute pipeline consists of a single shader stage, so without a shader there is nothing
    // to build and Initialize is not reached.
    if (desc.shader == nullptr) {
        return nullptr;
    }
    auto pipeline = std::make_unique<VulkanComputePipeline>();
    if (!pipeline->Initialize(this, desc.shader, desc.setLayouts)) {
        return nullptr;
    }
    return pipeline;
}

std::unique_ptr<VulkanCommandBuffer> VulkanDevice::CreateCommandBuffer() {
    return VulkanCommandBuffer::Create(this);
}

std::unique_ptr<VulkanFence> VulkanDevice::CreateFence(bool signaled) {
    return VulkanFence::Create(this, signaled);
}

// Does nothing without a device. Otherwise it blocks until all queues of the device have finished,
// so it suits teardown or resizing better than per-frame use.
void VulkanDevice::WaitIdle() {
    if (m_device != VK_NULL_HANDLE) {
        CheckVk(vkDeviceWaitIdle(m_device));
    }
}

// Sends one command buffer to the graphics queue, without semaphores, and returns without waiting
// for it. Pass a fence to learn when the work is done; a failed submit is logged but not reported
// to the caller.
void VulkanDevice::Submit(VulkanCommandBuffer& commandBuffer, VulkanFence* fence) {
    const VkCommandBuffer handle = commandBuffer.GetHandle();
    VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &handle;
    CheckVk(vkQueueSubmit(m_graphicsQueue, 1, &submit, fence != nullptr ? fence->GetHandle() : VK_NULL_HANDLE));
}

// Hands the fence, staging buffer, staging memory and command pool over to the device, which
// destroys them later; the caller must not destroy them itself.
void VulkanDevice::AddPendingUpload(const PendingUpload& upload) {
    m_pendingUploads.push_back(upload);
}

// With wait set, it blocks on each fence in turn and empties the list. Without it, only finished
// uploads are released: if the first and third of three are done, the second alone is kept for a
// later call.
void VulkanDevice::ReleasePendingUploads(bool wait) {
    std::vector<PendingUpload> kept;
    for (const PendingUpload& upload : m_pendingUploads) {
        if (wait) {
            // UINT64_MAX means no practical timeout, so an upload still running holds up the call
            // until it completes.
            CheckVk(vkWaitForFences(m_device, 1, &upload.fence, VK_TRUE, UINT64_MAX));
        } else if (vkGetFenceStatus(m_device, upload.fence) != VK_SUCCESS) {
            kept.push_back(upload);
            continue;
        }
        // Reached once the fence has been dealt with, since the GPU reads the staging buffer and
        // runs commands from the pool until then. Destroying the pool also frees its command
        // buffers.
        vkDestroyFence(m_device, upload.fence, nullptr);
        vkDestroyBuffer(m_device, upload.stagingBuffer, nullptr);
        vkFreeMemory(m_device, upload.stagingMemory, nullptr);
        vkDestroyCommandPool(m_device, upload.commandPool, nullptr);
    }
    m_pendingUploads = std::move(kept);
}

MemoryTypeChoice VulkanDevice::ChooseMemoryType(std::uint32_t typeBits, VkMemoryPropertyFlags required) const {
    // An installed chooser replaces the search entirely, and its answer is returned without being
    // checked against the GPU's memory types.
    if (m_memoryTypeChooser) {
        return m_memoryTypeChooser(typeBits, required);
    }
    VkPhysicalDeviceMemoryProperties properties{};
    vkGetPhysicalDeviceMemoryProperties(m_physicalDevice, &properties);
    MemoryTypeChoice choice;
    choice.index = FindMemoryType(properties, typeBits, required);
    // kNoMemoryType is not a valid array index, so the flags are read only for a real match and
    // callers must test the index first. The flags are the full set of the chosen type and can
    // contain more than was required, for example host-coherent in addition to host-visible.
    if (choice.index != kNoMemoryType) {
        choice.flags = properties.memoryTypes[choice.index].propertyFlags;
    }
    return choice;
}

}  // namespace kavo::rhi::vulkan
