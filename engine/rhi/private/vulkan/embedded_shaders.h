#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace kavo::rhi::vulkan {

/// The SPIR-V words of a shader compiled into the program, by source file name
/// ("buffer_fill.comp"); empty when no shader has that name.
[[nodiscard]] std::span<const std::uint32_t> FindEmbeddedShader(std::string_view name);

}  // namespace kavo::rhi::vulkan
