#version 450

// A soft disc: full colour in the middle, fading out towards the quad's
// inscribed circle. The normal output is zero, which the additive blend
// leaves the normal target unchanged by.

layout(location = 0) in vec2 fragTexCoord;
layout(location = 1) in vec4 fragColor;

layout(location = 0) out vec4 outColor;
layout(location = 1) out vec4 outNormal;

void main() {
    vec2 c = fragTexCoord * 2.0 - 1.0;
    float alpha = 1.0 - smoothstep(0.5, 1.0, dot(c, c));
    outColor = vec4(fragColor.rgb, fragColor.a * alpha);
    outNormal = vec4(0.0);
}
