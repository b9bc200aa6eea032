#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "engine/rhi/renderer_settings.h"

namespace kavo::rhi {

/// The costly features most runs never switch on. Start-up makes only those
/// its settings already want; any other is made by the first frame whose
/// settings want it (after what it builds on), whole, as start-up made it.
/// Listed in the order they are made in, start-up's own.
enum class OptionalFeature : std::uint8_t {
    RtAo,
    RtReflections,  // also the closest-hit geometry and RT material sets the later ones bind
    RtRefraction,
    RtShadows,
    RtGi,  // with its denoiser
    Ddgi,
    PathTracer,  // with its environment CDF and denoiser
};
inline constexpr std::size_t kOptionalFeatureCount = 7;
inline constexpr std::array<OptionalFeature, kOptionalFeatureCount> kOptionalFeatures{
    OptionalFeature::RtAo, OptionalFeature::RtReflections, OptionalFeature::RtRefraction, OptionalFeature::RtShadows,
    OptionalFeature::RtGi, OptionalFeature::Ddgi,          OptionalFeature::PathTracer,
};

/// Absent until a frame wants the feature; then made, or failed for good
/// (a failure is logged once and never retried, as at start-up).
enum class OptionalFeatureState : std::uint8_t { Absent, Created, Failed };

/// Whether the settings read what the feature makes: its own switch, and the
/// views that show its image.
[[nodiscard]] bool OptionalFeatureWanted(OptionalFeature feature, const RendererSettings& settings);
/// The feature whose objects this one binds, made first; none for a feature
/// that stands alone. Refraction, diffuse GI and the path tracer bind the
/// sets reflections make; the probe volume borrows the diffuse GI's layouts.
[[nodiscard]] std::optional<OptionalFeature> OptionalFeatureBase(OptionalFeature feature);

/// Per feature, where it stands in this renderer's life.
class OptionalFeatureStates {
public:
    [[nodiscard]] OptionalFeatureState Of(OptionalFeature feature) const {
        return m_states[static_cast<std::size_t>(feature)];
    }
    void Set(OptionalFeature feature, OptionalFeatureState state) {
        m_states[static_cast<std::size_t>(feature)] = state;
    }
    /// Every feature absent again (a new start-up, or a shutdown).
    void Reset() { m_states.fill(OptionalFeatureState::Absent); }

private:
    std::array<OptionalFeatureState, kOptionalFeatureCount> m_states{};
};

}  // namespace kavo::rhi
