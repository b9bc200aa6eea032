#version 460
#extension GL_EXT_ray_tracing : require

// Shadow rays: traced opaque, terminating on the first hit and skipping the
// closest hit, with shadowVis set to 0 by the caller. Only a miss reaches
// here, so 1 means the light is visible.
layout(location = 0) rayPayloadInEXT float shadowVis;

void main() {
    shadowVis = 1.0;
}
