#version 450
// Opaque white with no inputs: for pipelines that only need coverage.
layout(location = 0) out vec4 outColor;

void main() {
    outColor = vec4(1.0);
}
