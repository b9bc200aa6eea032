// The sky pipeline's push block (96 bytes, vertex and fragment stages).
layout(push_constant) uniform SkyPush {
    mat4 inverseVP;
    vec4 sunDirIntensity;  // xyz sun direction (unit), w strength
    vec4 cameraPosAndPad;  // xyz camera position, w cloud coverage
} pc;
