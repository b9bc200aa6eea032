#include "engine/rhi/private/pathtracer/path_tracer_denoiser.h"

#include <algorithm>

namespace kavo::rhi {

std::array<PTDenoisePush, PTDenoiser::kPasses> MakePTDenoisePasses(const RendererSettings& settings,
                                                                    std::uint32_t width, std::uint32_t height) {
    std::array<PTDenoisePush, PTDenoiser::kPasses> passes{};
    for (std::uint32_t i = 0; i < PTDenoiser::kPasses; ++i) {
        PTDenoisePush& pass = passes[i];
        pass.size = glm::ivec2(static_cast<std::int32_t>(width), static_cast<std::int32_t>(height));
        pass.stepSize = 1 << i;
        pass.varianceMode = static_cast<std::int32_t>(std::min<std::uint32_t>(settings.ptDenoiseVariance, 2));
        pass.fireflyK = settings.ptDenoiseFirefly;
    }
    // The filter fades out over the first 256 samples: a converged average
    // needs no filtering and keeps its detail.
    const double counter = static_cast<double>(settings.ptAccumulatedFrames);
    passes[PTDenoiser::kPasses - 1].blend = static_cast<float>(std::min((counter + 1.0) / 256.0, 1.0));
    passes[PTDenoiser::kPasses - 1].lastPass = 1;
    return passes;
}

}  // namespace kavo::rhi
