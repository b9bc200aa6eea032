#version 450
// DigitalHuman point cloud: the pushed colour into the HDR target and a
// camera-facing normal into the normal target (encoded as the scene does).

layout(location = 0) in vec3 fragToCamera;

layout(push_constant) uniform PointCloudPush {
    mat4 mvp;
    vec4 color;
} pc;

layout(location = 0) out vec4 outColor;
layout(location = 1) out vec4 outNormal;

void main() {
    vec3 n = length(fragToCamera) > 0.0 ? normalize(fragToCamera) : vec3(0.0, 0.0, 1.0);
    outColor = pc.color;
    outNormal = vec4(n * 0.5 + 0.5, 1.0);
}
