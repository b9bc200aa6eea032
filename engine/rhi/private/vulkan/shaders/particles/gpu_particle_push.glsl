// The GPU particle draw's push constants (vertex and fragment stages).

layout(push_constant) uniform PushConstants {
    mat4 viewProjection;
    vec3 cameraRight;
    float _pad0;
    vec3 cameraUp;
    float _pad1;
    float stretch;
    float softRange;
} pc;
