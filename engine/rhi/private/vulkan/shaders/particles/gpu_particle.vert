#version 450
// One camera-facing quad per particle, read from the pool by instance index;
// a dead particle becomes a degenerate quad.

#include "gpu_particle_common.glsl"
#include "gpu_particle_push.glsl"

layout(std430, set = 0, binding = 0) readonly buffer ParticleBuffer {
    Particle particles[];
};

layout(location = 0) out vec2 outUV;
layout(location = 1) out vec4 outColor;

const vec2 kCorners[6] = vec2[6](vec2(-1.0, -1.0), vec2(1.0, -1.0), vec2(1.0, 1.0),
                                 vec2(-1.0, -1.0), vec2(1.0, 1.0), vec2(-1.0, 1.0));

void main() {
    Particle p = particles[gl_InstanceIndex];
    vec2 corner = kCorners[gl_VertexIndex % 6];
    float size = p.sizeRotAlive.z < 0.5 ? 0.0 : p.sizeRotAlive.x;

    vec3 velocity = p.velocityLife.xyz;
    vec2 sv = vec2(dot(velocity, pc.cameraRight), dot(velocity, pc.cameraUp));
    float L = length(sv);
    vec2 off;
    if (pc.stretch > 0.0 && L > 1e-4) {
        vec2 along = sv / L;
        vec2 perp = vec2(-along.y, along.x);
        float len = size + L * pc.stretch;
        off = perp * corner.x * size + along * corner.y * len;
    } else {
        float r = p.sizeRotAlive.y;
        off = vec2(corner.x * cos(r) - corner.y * sin(r), corner.x * sin(r) + corner.y * cos(r)) * size;
    }

    vec3 world = p.positionAge.xyz + pc.cameraRight * off.x + pc.cameraUp * off.y;
    gl_Position = pc.viewProjection * vec4(world, 1.0);
    outUV = corner * 0.5 + 0.5;
    outColor = p.color;
}
