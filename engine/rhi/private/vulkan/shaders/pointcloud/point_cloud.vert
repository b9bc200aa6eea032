#version 450
// DigitalHuman point cloud: one splat per vertex, placed by the pushed
// model-view-projection. The normal output faces the camera: it points back
// along the view ray through the point, found in model space by unprojecting
// the point's screen position at the near and far planes.
//
// Points carry no normals, so each is shaded as if it lay on a closed surface
// around the model origin (a head's centre): lit by a key light above and
// beside the viewer, so the cloud reads as a rounded form and the points on
// its far side stay dim where they show through the gaps between near ones.

layout(location = 0) in vec3 inPosition;

layout(push_constant) uniform PointCloudPush {
    mat4 mvp;
    vec4 color;
} pc;

layout(location = 0) out vec3 fragToCamera;
layout(location = 1) out float fragShade;

// Side of a splat in pixels: wide enough to see each point as a dot, narrow
// enough to leave the gaps between neighbours open when the face fills the view.
const float kPointSize = 4.0;
// Light every point facing the viewer keeps, and what the key light adds at
// most: together below one, so the lit side stays skin and not tone-mapped
// white.
const float kAmbient = 0.1;
const float kKeyLight = 0.6;
// What is left of a point on the far side of the cloud: dim enough that the
// near surface reads through the gaps, still there for a cloud whose centre
// is not its model origin.
const float kFarSide = 0.2;

void main() {
    vec4 clip = pc.mvp * vec4(inPosition, 1.0);
    gl_Position = clip;
    gl_PointSize = kPointSize;
    mat4 inverseMvp = inverse(pc.mvp);
    vec2 ndc = clip.w != 0.0 ? clip.xy / clip.w : vec2(0.0);
    vec4 nearPoint = inverseMvp * vec4(ndc, 0.0, 1.0);
    vec4 farPoint = inverseMvp * vec4(ndc, 1.0, 1.0);
    vec3 ray = farPoint.xyz / farPoint.w - nearPoint.xyz / nearPoint.w;
    vec3 toCamera = length(ray) > 0.0 ? -normalize(ray) : vec3(0.0, 0.0, 1.0);
    fragToCamera = toCamera;

    vec3 normal = length(inPosition) > 0.0 ? normalize(inPosition) : toCamera;
    // Model space +y is the character's up; the key light comes from above
    // the viewer and to the viewer's left.
    const vec3 up = vec3(0.0, 1.0, 0.0);
    vec3 side = cross(up, toCamera);
    side = length(side) > 1e-4 ? normalize(side) : vec3(1.0, 0.0, 0.0);
    vec3 key = normalize(toCamera + 0.6 * up + 0.5 * side);
    float lit = kAmbient + kKeyLight * max(dot(normal, key), 0.0);
    fragShade = lit * mix(kFarSide, 1.0, smoothstep(-0.1, 0.3, dot(normal, toCamera)));
}
