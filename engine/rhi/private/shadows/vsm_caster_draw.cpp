/*
 * Tests one caster's world box against a shadow level's frustum, then either counts a rejection or
 * records the draw and counts that.
 */
#include "engine/rhi/private/shadows/vsm_caster_draw.h"

namespace kavo::rhi {

void DrawVSMCaster(VSMLevelDraw& level, const ShadowCaster& caster, const core::AABB& worldBox) {
    if (!level.frustum.IntersectsAABB(worldBox)) {
        ++level.culled;
        return;
    }
    RecordShadowCaster(*level.commands, level.commandBuffer, level.pipelineLayout, level.levelMatrix, caster,
                       level.boundVertex, level.boundIndex);
    ++level.drawn;
}

}  // namespace kavo::rhi
