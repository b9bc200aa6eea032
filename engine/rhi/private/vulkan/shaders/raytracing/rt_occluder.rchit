#version 460
#extension GL_EXT_ray_tracing : require

// Visibility rays: any surface hit means the path is blocked. The ambient
// occlusion and sun-shadow rays skip the closest hit, so this only runs for
// a caller that asks for it; it agrees with what they assume.
layout(location = 0) rayPayloadInEXT float vis;

void main() {
    vis = 0.0;
}
