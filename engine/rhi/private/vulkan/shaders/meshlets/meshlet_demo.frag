#version 450
// Colour of the mesh-shader demos: the vertex colour under a fixed key light
// with a floor of ambient, and the normal into the normal G-buffer.
layout(location = 0) in vec3 vNormal;
layout(location = 1) in vec4 vColor;
layout(location = 0) out vec4 outColor;
layout(location = 1) out vec4 outNormal;

void main() {
    vec3 n = normalize(vNormal);
    float light = 0.35 + 0.65 * max(dot(n, normalize(vec3(0.3, 1.0, 0.5))), 0.0);
    outColor = vec4(vColor.rgb * light, vColor.a);
    outNormal = vec4(n * 0.5 + 0.5, 0.5);
}
