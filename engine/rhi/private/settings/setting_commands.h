#pragma once

#include <limits>
#include <string>

#include "engine/rhi/private/settings/command_parsing.h"
#include "engine/rhi/renderer.h"

namespace kavo::rhi {

/// Upper bound of a float setting that is only clamped from below.
inline constexpr float kNoUpperBound = std::numeric_limits<float>::infinity();

/// A bool setting of the renderer.
using BoolField = bool RendererSettings::*;

/// A toggle command: no argument prints the value; "0" turns it off, any
/// other first argument on; the reply is "<name> = 1" or "<name> = 0".
[[nodiscard]] Renderer::Command Toggle(std::string name, std::string help, BoolField field);

/// A float setting: a finite number is clamped into [low, high]; what is no
/// finite number gets the usage reply and changes nothing, except the word
/// "nan" where `nan` says it stores `low`. The reply prints `decimals` places.
[[nodiscard]] Renderer::Command FloatSetting(std::string name, std::string help, float RendererSettings::*field,
                                             float low, float high, std::string synopsis = "<float>",
                                             NaNWord nan = NaNWord::Refused, int decimals = 6);

}  // namespace kavo::rhi
