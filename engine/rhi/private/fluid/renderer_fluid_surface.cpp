// The renderer's fluid-surface step: the family is loaded from the shader
// folder beside the executable at start-up and released at shutdown.

#include "engine/core/platform/platform_path.h"
#include "engine/rhi/private/fluid/fluid_surface.h"
#include "engine/rhi/private/vulkan/vulkan_device.h"
#include "engine/rhi/renderer.h"

namespace kavo::rhi {

void Renderer::InitializeFluidSurface() {
    fluid->Initialize(device.get(), pal::GetExecutableDir() + "/" + FluidSurface::kShaderFolder);
}

void Renderer::DestroyFluidSurface() {
    fluid->Destroy(device.get());
}

}  // namespace kavo::rhi
