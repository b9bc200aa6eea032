#version 460

// The path tracer's environment CDF: one invocation reads the sky-view table
// as a 64 x 32 latitude-longitude map and writes, per texel, the conditional
// CDF within its row (r), its luminance (g), the marginal CDF of its row (b)
// and the grand total (a). Every luminance gets 0.0001 added, so even a black
// sky gives a CDF that sampling can divide by.
layout(local_size_x = 1, local_size_y = 1, local_size_z = 1) in;

layout(set = 0, binding = 0) uniform sampler2D skyViewLUT;
layout(set = 0, binding = 1, rgba16f) uniform image2D envCdf;

const int kWidth = 64;
const int kHeight = 32;

float luma(vec3 c) {
    return dot(c, vec3(0.2126, 0.7152, 0.0722)) + 0.0001;
}

void main() {
    float rowTotal[kHeight];
    float grand = 0.0;
    for (int y = 0; y < kHeight; ++y) {
        float lumRow[kWidth];
        float total = 0.0;
        for (int x = 0; x < kWidth; ++x) {
            vec2 uv = (vec2(x, y) + 0.5) / vec2(kWidth, kHeight);
            float l = luma(textureLod(skyViewLUT, uv, 0.0).rgb);
            lumRow[x] = l;
            total += l;
        }
        rowTotal[y] = total;
        grand += total;
        float running = 0.0;
        for (int x = 0; x < kWidth; ++x) {
            running += lumRow[x];
            imageStore(envCdf, ivec2(x, y), vec4(running / max(total, 1e-8), lumRow[x], 0.0, 0.0));
        }
    }
    float marginal = 0.0;
    for (int y = 0; y < kHeight; ++y) {
        marginal += rowTotal[y];
        float m = marginal / max(grand, 1e-8);
        for (int x = 0; x < kWidth; ++x) {
            vec4 t = imageLoad(envCdf, ivec2(x, y));
            imageStore(envCdf, ivec2(x, y), vec4(t.r, t.g, m, grand));
        }
    }
}
