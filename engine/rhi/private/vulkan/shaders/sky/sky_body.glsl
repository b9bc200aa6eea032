// Sky fragment shader body, shared by the table-driven and the analytic
// variant. The includer includes sky_push.glsl and then defines SampleSky(vec3 d): the sky radiance seen
// along the unit direction d. The body adds the sun disk and, when the cloud
// coverage in cameraPosAndPad.w is above 0, a ray-marched cloud layer.

layout(location = 0) in vec2 inNdc;

layout(location = 0) out vec4 outColor;
layout(location = 1) out vec4 outNormal;

const float kCloudBottom = 18.0;
const float kCloudTop = 40.0;
const float kSunCosRadius = 0.99996;  // about half a degree across

float Hash(vec2 p) {
    p = fract(p * vec2(123.34, 456.21));
    p += dot(p, p + 45.32);
    return fract(p.x * p.y);
}

float ValueNoise(vec2 p) {
    vec2 i = floor(p);
    vec2 f = fract(p);
    vec2 w = f * f * (3.0 - 2.0 * f);
    float a = Hash(i);
    float b = Hash(i + vec2(1.0, 0.0));
    float c = Hash(i + vec2(0.0, 1.0));
    float e = Hash(i + vec2(1.0, 1.0));
    return mix(mix(a, b, w.x), mix(c, e, w.x), w.y);
}

float CloudDensity(vec3 p, float coverage) {
    vec2 q = p.xz * 0.02;
    float n = 0.5 * ValueNoise(q) + 0.25 * ValueNoise(q * 2.03) + 0.125 * ValueNoise(q * 4.01);
    n /= 0.875;
    // Thin out towards the bottom and top of the layer.
    float h = clamp((p.y - kCloudBottom) / (kCloudTop - kCloudBottom), 0.0, 1.0);
    float profile = smoothstep(0.0, 0.2, h) * smoothstep(1.0, 0.6, h);
    return max(n - (1.0 - coverage), 0.0) * profile * 2.0;
}

// Marches the layer between the two cloud heights along the view ray;
// returns the in-scattered light in rgb and the transmittance in a.
vec4 RaymarchClouds(vec3 origin, vec3 d, vec3 sunDir, float strength, float coverage, vec3 skyAbove) {
    if (d.y <= 0.01) {
        return vec4(0.0, 0.0, 0.0, 1.0);
    }
    float t0 = max((kCloudBottom - origin.y) / d.y, 0.0);
    float t1 = max((kCloudTop - origin.y) / d.y, 0.0);
    if (t1 <= t0) {
        return vec4(0.0, 0.0, 0.0, 1.0);
    }
    const int kSteps = 12;
    float dt = (t1 - t0) / float(kSteps);
    float transmittance = 1.0;
    vec3 light = vec3(0.0);
    // Lit from the sun while it is above the horizon, from the sky otherwise.
    vec3 sunLight = vec3(1.0, 0.95, 0.9) * strength * 0.08 * smoothstep(-0.05, 0.1, sunDir.y);
    vec3 ambient = skyAbove * 0.6;
    for (int i = 0; i < kSteps; ++i) {
        vec3 p = origin + d * (t0 + (float(i) + 0.5) * dt);
        float density = CloudDensity(p, coverage);
        if (density <= 0.0) {
            continue;
        }
        float extinction = density * 0.08;
        float stepT = exp(-extinction * dt);
        float towardsSun = exp(-CloudDensity(p + sunDir * 4.0, coverage) * 0.32);
        vec3 source = sunLight * towardsSun + ambient;
        light += transmittance * (1.0 - stepT) * source;
        transmittance *= stepT;
        if (transmittance < 0.01) {
            break;
        }
    }
    return vec4(light, transmittance);
}

void main() {
    // Two points of this pixel's ray (near and far plane) give its direction
    // without relying on the camera position.
    vec4 nearPoint = pc.inverseVP * vec4(inNdc, 0.0, 1.0);
    vec4 farPoint = pc.inverseVP * vec4(inNdc, 1.0, 1.0);
    vec3 rayDir = farPoint.xyz / farPoint.w - nearPoint.xyz / nearPoint.w;
    vec3 d = length(rayDir) > 0.0 ? normalize(rayDir) : vec3(0.0, 1.0, 0.0);

    vec3 sunDir = normalize(pc.sunDirIntensity.xyz);
    float strength = max(pc.sunDirIntensity.w, 0.0);
    vec3 color = SampleSky(d);

    // The sun disk, fading out as the sun sets behind the ground.
    float disk = smoothstep(kSunCosRadius - 0.00002, kSunCosRadius, dot(d, sunDir));
    float visibility = smoothstep(-0.01, 0.02, d.y);
    vec3 sunColor = vec3(1.0, 0.96, 0.9) * strength * 4.0 * disk * visibility;

    float coverage = clamp(pc.cameraPosAndPad.w, 0.0, 1.0);
    if (coverage > 0.0) {
        vec4 clouds =
            RaymarchClouds(pc.cameraPosAndPad.xyz, d, sunDir, strength, coverage, SampleSky(vec3(0.0, 1.0, 0.0)));
        color = color * clouds.a + clouds.rgb;
        sunColor *= clouds.a;
    }

    outColor = vec4(color + sunColor, 1.0);
    outNormal = vec4(0.0);  // no surface here
}
