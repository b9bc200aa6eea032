#version 450
// DigitalHuman point cloud: one point per vertex, placed by the pushed
// model-view-projection. The normal output faces the camera: it points back
// along the view ray through the point, found in model space by unprojecting
// the point's screen position at the near and far planes.

layout(location = 0) in vec3 inPosition;

layout(push_constant) uniform PointCloudPush {
    mat4 mvp;
    vec4 color;
} pc;

layout(location = 0) out vec3 fragToCamera;

void main() {
    vec4 clip = pc.mvp * vec4(inPosition, 1.0);
    gl_Position = clip;
    gl_PointSize = 1.0;
    mat4 inverseMvp = inverse(pc.mvp);
    vec2 ndc = clip.w != 0.0 ? clip.xy / clip.w : vec2(0.0);
    vec4 nearPoint = inverseMvp * vec4(ndc, 0.0, 1.0);
    vec4 farPoint = inverseMvp * vec4(ndc, 1.0, 1.0);
    vec3 ray = farPoint.xyz / farPoint.w - nearPoint.xyz / nearPoint.w;
    fragToCamera = length(ray) > 0.0 ? -normalize(ray) : vec3(0.0, 0.0, 1.0);
}
