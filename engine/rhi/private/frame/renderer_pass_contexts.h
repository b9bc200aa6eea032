#pragma once

#include "engine/rhi/private/frame/frame_pass_context.h"
#include "engine/rhi/private/frame/frame_pass_setup.h"

namespace kavo::rhi {

class Renderer;

/// The narrow contexts the renderer hands its effect families: what they are
/// made from, and the frame targets they record into.
[[nodiscard]] FramePassSetup MakeFramePassSetup(Renderer& renderer);
/// The frame being recorded: the slot's command buffer (null when the slot
/// has none) and the slot.
[[nodiscard]] FramePassContext CurrentFramePass(const Renderer& renderer);
/// The HDR target at the render size.
[[nodiscard]] FrameTarget HdrFrameTarget(const Renderer& renderer);
/// The normal G-buffer at the render size.
[[nodiscard]] FrameTarget NormalFrameTarget(const Renderer& renderer);
/// The camera depth target at the render size.
[[nodiscard]] FrameTarget DepthFrameTarget(const Renderer& renderer);

}  // namespace kavo::rhi
