#pragma once

// The start-up choice for a software (CPU) Vulkan device: the engine starts
// such a device at a mobile render tier unless the player names one.

#include <string>

#include "engine/core/render/quality_preset.h"

namespace kavo::app {

/// The tier a software device starts at when --mobile-tier is not given.
inline constexpr core::QualityPreset kSoftwareDeviceTier = core::QualityPreset::Low;

/// The start-up line that names every choice of the tier and how to undo
/// them.
[[nodiscard]] std::string DescribeSoftwareDeviceTier(const core::QualitySettings& quality);

}  // namespace kavo::app
