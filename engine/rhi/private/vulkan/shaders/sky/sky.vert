#version 450
#extension GL_GOOGLE_include_directive : require

// The sky: one triangle over the whole viewport on the far plane, so that
// with a less-or-equal depth test it shows only where no surface was drawn.

#include "sky_push.glsl"

layout(location = 0) out vec2 outNdc;

void main() {
    vec2 uv = vec2((gl_VertexIndex << 1) & 2, gl_VertexIndex & 2);
    outNdc = uv * 2.0 - 1.0;
    gl_Position = vec4(outNdc, 1.0, 1.0);
}
