#pragma once

#include <functional>

#include "engine/rhi/private/raytracing/rt_diffuse_gi.h"
#include "engine/rhi/private/raytracing/rt_effect_inputs.h"
#include "engine/rhi/private/raytracing/rt_reflections.h"
#include "engine/rhi/private/raytracing/rt_scene.h"

namespace kavo::rhi {

class Renderer;

/// What the renderer hands its ray-traced screen effects, gathered from its
/// own state: how they are made (the renderer must have a device), the views
/// and shared sets they bind, and each frame's trace inputs.
[[nodiscard]] RtEffectSetup RtEffectSetupOf(Renderer& renderer);
/// Sets for the ray-tracing scene from the renderer's main descriptor pool,
/// falling back to its overflow pools.
[[nodiscard]] RtScene::SetAllocator RtSceneSetAllocatorOf(Renderer& renderer);
[[nodiscard]] RtSceneViews RtSceneViewsOf(const Renderer& renderer);
[[nodiscard]] RtSharedSets RtSharedSetsOf(Renderer& renderer);
/// The layouts besides set 0 as they stand now: the closest-hit geometry and
/// RT material layouts of the ray-tracing scene, the bindless and sky layouts.
[[nodiscard]] RtMaterialLayouts RtMaterialLayoutsOf(const Renderer& renderer);
/// The frame being recorded; its command buffer is null while none records.
[[nodiscard]] RtTraceFrame RtTraceFrameOf(const Renderer& renderer);
[[nodiscard]] RtMaterialFrame RtMaterialFrameOf(const Renderer& renderer);
/// r.rt.gi.denoise and r.ddgi as they stand.
[[nodiscard]] RtGICompositeSwitches RtGICompositeSwitchesOf(const Renderer& renderer);

/// Reflections' step that makes what every material-evaluating effect binds:
/// the closest-hit geometry set (written again), the RT material set layout
/// when absent and a set over each frame's material buffer for every frame
/// that has a buffer and no set yet. False when the layout or a set cannot
/// be made.
[[nodiscard]] RtReflections::PrepareMaterialInputs PrepareRtMaterialInputs(Renderer& renderer);
/// Releases what PrepareRtMaterialInputs made (shutdown, with reflections):
/// the closest-hit geometry and RT material set layouts; the sets return
/// with their pool.
void ReleaseRtMaterialInputs(Renderer& renderer);
/// Rewrites the probe volume's sets once an image it reads or writes (the
/// GI image, the glossy reflection image) is made again.
[[nodiscard]] std::function<void()> RewriteDDGIOnImage(Renderer& renderer);

}  // namespace kavo::rhi
