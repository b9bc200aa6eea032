// The meshlet resolve's pure functions: screen barycentrics, perspective
// weights, uv rotation, triplanar and layer weights, the meshlet hash colour
// and the cloud shadow. No resources: any stage can include them.

// Barycentrics (b0, b1, b2) of the screen point x in the triangle s0 s1 s2,
// unclamped. False for a triangle seen edge-on (no usable area).
bool ScreenBarycentrics(vec2 x, vec2 s0, vec2 s1, vec2 s2, out vec3 b) {
    vec2 e0 = s1 - s0;
    vec2 e1 = s2 - s0;
    vec2 e2 = x - s0;
    float area = e0.x * e1.y - e0.y * e1.x;
    if (abs(area) < 1e-14) {
        b = vec3(1.0, 0.0, 0.0);
        return false;
    }
    float b1 = (e2.x * e1.y - e2.y * e1.x) / area;
    float b2 = (e0.x * e2.y - e0.y * e2.x) / area;
    b = vec3(1.0 - b1 - b2, b1, b2);
    return true;
}

// A pixel centre just outside its triangle (the id covers the pixel, its
// centre may miss the triangle) is pulled back onto it.
vec3 ClampBarycentrics(vec3 b) {
    b = max(b, vec3(0.0));
    return b / (b.x + b.y + b.z);
}

// Perspective-correct weights of the screen point x: the unclamped screen
// barycentrics times the corners' 1/w, renormalised.
vec3 PerspectiveWeights(vec2 x, vec2 s0, vec2 s1, vec2 s2, vec3 q) {
    vec3 b;
    ScreenBarycentrics(x, s0, s1, s2, b);
    vec3 w = b * q;
    return w / (w.x + w.y + w.z);
}

vec2 RotateUV(vec2 d, float r) {
    float c = cos(r);
    float s = sin(r);
    return vec2(d.x * c - d.y * s, d.x * s + d.y * c);
}

// Triplanar projection weights from the geometric normal; a sharpness above
// 0 (other than 1) sharpens them.
vec3 TriplanarWeights(vec3 Ng, float sharpness) {
    vec3 weights = abs(Ng);
    if (sharpness > 0.0 && sharpness != 1.0) {
        weights = pow(weights, vec3(sharpness));
    }
    return weights / (weights.x + weights.y + weights.z);
}

// Share of the layer colour at height h for a layer blend b.
float LayerWeight(float h, float b) {
    return clamp((h - (1.0 - b)) / 0.25 + 0.5, 0.0, 1.0);
}

#include "meshlet_hash_color.glsl"

// ---------------------------------------------------------------------------
// Clouds: a value-noise layer between heights 18 and 40 whose density shades
// the sun.

float CloudHash(vec3 p) {
    p = fract(p * 0.1031);
    p += dot(p, p.yzx + 33.33);
    return fract((p.x + p.y) * p.z);
}

float CloudNoise(vec3 p) {
    vec3 cell = floor(p);
    vec3 f = fract(p);
    vec3 w = f * f * (3.0 - 2.0 * f);
    float c000 = CloudHash(cell);
    float c100 = CloudHash(cell + vec3(1.0, 0.0, 0.0));
    float c010 = CloudHash(cell + vec3(0.0, 1.0, 0.0));
    float c110 = CloudHash(cell + vec3(1.0, 1.0, 0.0));
    float c001 = CloudHash(cell + vec3(0.0, 0.0, 1.0));
    float c101 = CloudHash(cell + vec3(1.0, 0.0, 1.0));
    float c011 = CloudHash(cell + vec3(0.0, 1.0, 1.0));
    float c111 = CloudHash(cell + vec3(1.0, 1.0, 1.0));
    return mix(mix(mix(c000, c100, w.x), mix(c010, c110, w.x), w.y),
               mix(mix(c001, c101, w.x), mix(c011, c111, w.x), w.y), w.z);
}

float CloudFbm(vec3 p) {
    float amplitude = 0.5;
    float sum = 0.0;
    float total = 0.0;
    for (int octave = 0; octave < 3; ++octave) {
        sum += amplitude * CloudNoise(p);
        total += amplitude;
        amplitude *= 0.5;
        p *= 2.07;
    }
    return sum / total;
}

float CloudDensity(vec3 p, float coverage) {
    float base = CloudFbm(p * 0.045);
    float h = (p.y - 18.0) / 22.0;
    // Rises over the layer's lower 28 %, fades over its upper 45 %
    // (smoothstep with reversed edges, written so its result is defined).
    float profile = smoothstep(0.0, 0.28, h) * (1.0 - smoothstep(0.55, 1.0, h));
    return clamp((base - (1.0 - coverage)) * profile * 4.6, 0.0, 1.0);
}

// Sunlight let through the cloud layer at x towards the sun direction d.
float CloudShadow(vec3 x, vec3 d, float coverage) {
    if (coverage <= 0.0 || d.y < 0.05) {
        return 1.0;
    }
    float enter = (18.0 - x.y) / d.y;
    float exit = (40.0 - x.y) / d.y;
    if (exit <= 0.0) {
        return 1.0;
    }
    enter = max(enter, 0.0);
    float sum = 0.0;
    for (int j = 0; j < 4; ++j) {
        sum += CloudDensity(x + d * mix(enter, exit, (float(j) + 0.5) / 4.0), coverage);
    }
    return exp(-1.3 * sum);
}
