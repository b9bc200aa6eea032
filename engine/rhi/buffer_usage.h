#pragma once

#include <cstdint>

namespace kavo::rhi {

/// Bits of a buffer's usage set, combined with `|` into a plain uint32_t.
namespace BufferUsage {
inline constexpr std::uint32_t Vertex = 0x1;
inline constexpr std::uint32_t Index = 0x2;
inline constexpr std::uint32_t Uniform = 0x4;
inline constexpr std::uint32_t Storage = 0x8;
inline constexpr std::uint32_t Indirect = 0x10;
inline constexpr std::uint32_t DeviceAddress = 0x20;
inline constexpr std::uint32_t AccelerationStructureInput = 0x40;
inline constexpr std::uint32_t AccelerationStructureStorage = 0x80;
inline constexpr std::uint32_t ShaderBindingTable = 0x100;
/// Asks for device-local memory; adds transfer source and destination use.
inline constexpr std::uint32_t GpuOnly = 0x200;
/// A destination of copies recorded on the GPU (host-visible unless GpuOnly).
inline constexpr std::uint32_t TransferDestination = 0x400;
}  // namespace BufferUsage

}  // namespace kavo::rhi
