#pragma once

#include <cstdint>

namespace kavo::rhi {

/// The skinning shader's uniform block (set 1, binding 0): where the fields
/// of a 100-byte mesh vertex sit and where the mesh's range begins in the
/// vertex megabuffer. 36 bytes, written once when the mesh is registered.
struct SkinningLayout {
    std::uint32_t vertexCount = 0;
    std::uint32_t bonesPerVertex = 4;
    std::uint32_t vertexStrideBytes = 100;
    std::uint32_t positionOffsetBytes = 0;
    std::uint32_t normalOffsetBytes = 12;
    std::uint32_t boneIndexOffsetBytes = 60;
    std::uint32_t boneWeightOffsetBytes = 76;
    std::uint32_t boneCount = 1;
    std::uint32_t destBaseDwords = 0;  // first word of the mesh's range in the megabuffer
};

static_assert(sizeof(SkinningLayout) == 36, "the shader's Layout block is 36 bytes");

/// Invocations per skinning workgroup.
inline constexpr std::uint32_t kSkinningGroupSize = 64;

/// The block for a mesh of vertexCount vertices whose first megabuffer vertex
/// is megabufferVertexBase (25 words per vertex).
[[nodiscard]] SkinningLayout MakeSkinningLayout(std::uint32_t vertexCount, std::uint32_t megabufferVertexBase);

/// Workgroups that cover vertexCount vertices, 64 to a group.
[[nodiscard]] std::uint32_t SkinningWorkgroupCount(std::uint32_t vertexCount);

/// Whether a frame's skinning goes to the async-compute queue: only when the
/// switch is on and the device has such a queue. Otherwise it is recorded into
/// the frame's graphics command buffer.
[[nodiscard]] bool UseAsyncSkinning(bool asyncSwitch, bool deviceHasAsyncQueue);

}  // namespace kavo::rhi
