#pragma once

// The start-up choice for a software (CPU) Vulkan device: the engine starts
// such a device at a mobile render tier unless the player names one.

#include <string>

#include "engine/core/render/quality_preset.h"

namespace kavo::app {

/// The tier a software device starts at when --mobile-tier is not given.
inline constexpr core::QualityPreset kSoftwareDeviceTier = core::QualityPreset::Low;

/// What the tier chooses and how to undo it, for the renderer's start-up
/// line about the device ("starts at the Low mobile render tier (...)...").
[[nodiscard]] std::string DescribeSoftwareDeviceTier(const core::QualitySettings& quality);

}  // namespace kavo::app
