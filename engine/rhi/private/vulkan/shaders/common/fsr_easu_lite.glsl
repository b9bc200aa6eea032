// Edge-adaptive four-tap reconstruction of a lower-resolution image: the
// bilinear blend of the four texels around uv, pulled up to 35 % towards the
// nearest texel where the four form a straight edge rather than a corner.
// Shared by the composite and the temporal upscaler.

float EasuLuma(vec3 c) {
    return dot(c, vec3(0.299, 0.587, 0.114));
}

vec3 FsrEasuLite(sampler2D src, vec2 uv) {
    vec2 size = vec2(textureSize(src, 0));
    vec2 p = uv * size - 0.5;
    vec2 c = floor(p);
    vec2 f = p - c;
    vec2 base = (c + 0.5) / size;
    vec3 a = texture(src, base).rgb;
    vec3 b = texture(src, base + vec2(1.0 / size.x, 0.0)).rgb;
    vec3 cc = texture(src, base + vec2(0.0, 1.0 / size.y)).rgb;
    vec3 d = texture(src, base + 1.0 / size).rgb;
    vec3 bilinear = mix(mix(a, b, f.x), mix(cc, d, f.x), f.y);
    float la = EasuLuma(a);
    float lb = EasuLuma(b);
    float lc = EasuLuma(cc);
    float ld = EasuLuma(d);
    float card = abs(la - lb) + abs(lc - ld);
    float diag = abs(la - ld) + abs(lb - lc);
    float edge = clamp((card - 0.5 * diag) / max(card + 0.0001, 0.0001), 0.0, 1.0);
    vec3 nearest;
    if (f.x < 0.5) {
        nearest = f.y < 0.5 ? a : cc;
    } else {
        nearest = f.y < 0.5 ? b : d;
    }
    return mix(bilinear, nearest, 0.35 * edge);
}
