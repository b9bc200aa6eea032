#version 450
// DigitalHuman point cloud: the pushed colour scaled by the point's shade
// (never brighter than the colour itself) into the HDR target, and a
// camera-facing normal into the normal target (encoded as the scene does).

layout(location = 0) in vec3 fragToCamera;
layout(location = 1) in float fragShade;

layout(push_constant) uniform PointCloudPush {
    mat4 mvp;
    vec4 color;
} pc;

layout(location = 0) out vec4 outColor;
layout(location = 1) out vec4 outNormal;

void main() {
    vec3 n = length(fragToCamera) > 0.0 ? normalize(fragToCamera) : vec3(0.0, 0.0, 1.0);
    outColor = vec4(pc.color.rgb * clamp(fragShade, 0.0, 1.0), pc.color.a);
    outNormal = vec4(n * 0.5 + 0.5, 1.0);
}
