// HDR scene -> displayed picture. Included by composite.frag and
// composite_srgb.frag, which differ only in KAVO_SRGB_OUTPUT.
//
// KAVO_COMPOSITE_EFFECTS 0 compiles the screen-space effects, the insets and
// the full-screen views out; the post-processing benchmark builds that
// variant to show that switched-off effects cost nothing.
#ifndef KAVO_COMPOSITE_EFFECTS
#define KAVO_COMPOSITE_EFFECTS 1
#endif
// KAVO_FOG_LAYER 1 builds the fog pass instead (fog_layer.frag): the fog and
// the aerial perspective laid over the HDR target before the temporal
// resolve, from the same block and bindings.
#ifndef KAVO_FOG_LAYER
#define KAVO_FOG_LAYER 0
#endif

layout(location = 0) in vec2 fragUV;
layout(location = 0) out vec4 outColor;

layout(set = 0, binding = 0) uniform sampler2D hdrScene;
layout(set = 0, binding = 1) uniform sampler2D depthBuffer;
layout(set = 0, binding = 2) uniform sampler2D skyViewLUT;
layout(set = 0, binding = 3) uniform sampler3D aerialLUT;
layout(set = 0, binding = 4) uniform sampler2D vsmAtlas;
layout(set = 0, binding = 5) uniform sampler3D auroraMeshSDFs[569];
layout(set = 0, binding = 6) uniform sampler3D auroraGlobalSDF;
layout(set = 0, binding = 7) uniform sampler2D auroraProbeIrradiance;
layout(set = 0, binding = 8) uniform sampler2D auroraProbeUpsampled;
layout(set = 0, binding = 9) uniform sampler2DArray auroraSurfaceCache;
layout(set = 0, binding = 10) uniform usampler2D meshletVisibility;
layout(set = 0, binding = 11) uniform sampler2D rtAOImage;
// The scene's normal G-buffer: world normal in rgb, roughness in a (below
// 0.04 where no material was drawn).
layout(set = 0, binding = 12) uniform sampler2D sceneNormal;

layout(push_constant) uniform CompositePC {
    float ssaoRadius;
    float ssaoBias;
    float ssaoIntensity;
    float nearPlane;
    float farPlane;
    float ssaoEnabled;
    float ssrEnabled;
    float ssrMaxDistance;
    float fogEnabled;
    float fogDensity;
    float fogHeightFalloff;
    float fogGodRayIntensity;
    float dofEnabled;
    float dofFocusDistance;
    float dofFocusRange;
    float dofBokehRadius;
    float motionBlurEnabled;
    float motionBlurIntensity;
    float chromaticAberrationEnabled;
    float chromaticAberrationIntensity;
    float contactShadowsEnabled;
    float contactShadowLength;
    float colorSaturation;
    float colorContrast;
    float bloomEnabled;
    float bloomIntensity;
    float bloomThreshold;
    float bloomRadius;
    float tonemapMode;
    float vignetteIntensity;
    float ditherStrength;
    float exposureStops;
    float fxaaEnabled;
    float lensFlareIntensity;
    vec2 sunScreenPos;
    float sunOnScreen;
    float auroraSDFVizMesh;
    float aerialEnabled;
    float aerialMaxDistance;
    float vsmDebugEnabled;
    float renderScale;
    float rtAOVizEnabled;
    float preRotation;
    vec4 auroraCameraPos;
    mat4 auroraInvViewProj;
} pc;

const vec3 kLumaWeights = vec3(0.299, 0.587, 0.114);

float Luma(vec3 c) {
    return dot(c, kLumaWeights);
}

vec2 PreRotateUV(vec2 uv) {
    int r = int(pc.preRotation + 0.5);
    if (r == 1) return vec2(uv.y, 1.0 - uv.x);
    if (r == 2) return vec2(1.0 - uv.x, 1.0 - uv.y);
    if (r == 3) return vec2(1.0 - uv.y, uv.x);
    return uv;
}

float LinearizeDepth(float d) {
    return pc.nearPlane * pc.farPlane / (pc.farPlane - d * (pc.farPlane - pc.nearPlane));
}

// rgbM is the source at uv itself; the composite reuses it.
vec3 FXAA(sampler2D tex, vec2 uv, vec2 t, out vec3 rgbM) {
    rgbM = texture(tex, uv).rgb;
    vec3 rgbN = texture(tex, uv + vec2(0.0, -1.0) * t).rgb;
    vec3 rgbS = texture(tex, uv + vec2(0.0, 1.0) * t).rgb;
    vec3 rgbW = texture(tex, uv + vec2(-1.0, 0.0) * t).rgb;
    vec3 rgbE = texture(tex, uv + vec2(1.0, 0.0) * t).rgb;
    float lumaM = Luma(rgbM);
    float lumaN = Luma(rgbN);
    float lumaS = Luma(rgbS);
    float lumaW = Luma(rgbW);
    float lumaE = Luma(rgbE);
    float lumaMin = min(lumaM, min(min(lumaN, lumaS), min(lumaW, lumaE)));
    float lumaMax = max(lumaM, max(max(lumaN, lumaS), max(lumaW, lumaE)));
    float range = lumaMax - lumaMin;
    if (range < max(0.0312, lumaMax * 0.125)) {
        return rgbM;
    }
    float lumaNW = Luma(texture(tex, uv + vec2(-1.0, -1.0) * t).rgb);
    float lumaNE = Luma(texture(tex, uv + vec2(1.0, -1.0) * t).rgb);
    float lumaSW = Luma(texture(tex, uv + vec2(-1.0, 1.0) * t).rgb);
    float lumaSE = Luma(texture(tex, uv + vec2(1.0, 1.0) * t).rgb);
    float edgeH = abs(-2.0 * lumaW + lumaNW + lumaSW) + 2.0 * abs(-2.0 * lumaM + lumaN + lumaS) +
                  abs(-2.0 * lumaE + lumaNE + lumaSE);
    float edgeV = abs(-2.0 * lumaN + lumaNW + lumaNE) + 2.0 * abs(-2.0 * lumaM + lumaW + lumaE) +
                  abs(-2.0 * lumaS + lumaSW + lumaSE);
    bool horizontal = edgeH >= edgeV;
    float stepLength = horizontal ? t.y : t.x;
    float luma1 = horizontal ? lumaN : lumaW;
    float luma2 = horizontal ? lumaS : lumaE;
    float blend = clamp(0.5 - lumaM / range * 0.25, 0.0, 0.5);
    if (abs(luma1 - lumaM) < abs(luma2 - lumaM)) {
        stepLength = -stepLength;
    }
    vec2 offset = horizontal ? vec2(0.0, stepLength * blend) : vec2(stepLength * blend, 0.0);
    return texture(tex, uv + offset).rgb;
}

#include "../common/fsr_easu_lite.glsl"

vec3 Reinhard(vec3 x) {
    return x / (1.0 + x);
}

vec3 AgX(vec3 x) {
    const mat3 m = mat3(vec3(0.84247905, 0.0423282422, 0.042375654), vec3(0.078433603, 0.878468633, 0.078433603),
                        vec3(0.0792237446, 0.0791661292, 0.879143));
    vec3 v = m * x;
    v = log2(max(v, vec3(0.00001)));
    vec3 t = clamp((v + 12.4739304) / 16.5, 0.0, 1.0);
    vec3 t2 = t * t;
    vec3 t3 = t2 * t;
    vec3 t4 = t2 * t2;
    vec3 t5 = t4 * t;
    vec3 t6 = t4 * t2;
    return clamp(15.5 * t6 - 40.14 * t5 + 31.96 * t4 - 6.868 * t3 + 0.4298 * t2 + 0.1191 * t - 0.00232, 0.0, 1.0);
}

vec3 PBRNeutral(vec3 x) {
    float xmax = max(x.r, max(x.g, x.b));
    float offset = xmax < 0.08 ? xmax - 6.25 * xmax * xmax : 0.04;
    x -= offset;
    float peak = xmax - offset;
    if (peak < 0.76) {
        return clamp(x, 0.0, 1.0);
    }
    float newPeak = 1.0 - 0.24 * 0.24 / (peak + 0.24 - 0.76);
    x *= newPeak / peak;
    float g = 1.0 - 1.0 / (0.15 * (peak - newPeak) + 1.0);
    return clamp(mix(x, vec3(newPeak), g), 0.0, 1.0);
}

vec3 ACESFilm(vec3 x) {
    return clamp(x * (2.51 * x + 0.03) / (x * (2.43 * x + 0.59) + 0.14), 0.0, 1.0);
}

#if KAVO_COMPOSITE_EFFECTS
#include "composite_effects.glsl"
#include "composite_debug_views.glsl"
#endif

// The inverse of the one display encoding this composite ends with: the
// gamma step below, or the sRGB swap chain's own.
vec3 DisplayToLinear(vec3 c) {
#if KAVO_SRGB_OUTPUT == 0
    return pow(c, vec3(2.2));
#else
    return mix(c / 12.92, pow((c + 0.055) / 1.055, vec3(2.4)), step(vec3(0.04045), c));
#endif
}

vec3 Tonemap(vec3 c) {
    int m = int(pc.tonemapMode);
    if (m == 1) return Reinhard(c);
    // AgX's fitted curve gives display-encoded values; back in linear light,
    // the composite's one encoding shows them as the curve means them, and
    // the grade after it works on linear values like every other curve's.
    if (m == 2) return DisplayToLinear(AgX(c));
    if (m == 3) return PBRNeutral(c);
    if (m == 4) return clamp(c, 0.0, 1.0);
    return ACESFilm(c);
}

vec3 ApplyColorGrading(vec3 c) {
    c = pow(max(c, vec3(0.0)) / 0.18, vec3(pc.colorContrast)) * 0.18;
    float luma = Luma(c);
    c = mix(vec3(luma), c, pc.colorSaturation);
    return clamp(c, 0.0, 1.0);
}

// The aerial perspective in front of a surface at depth < 1: in-scattered
// light (rgb) and the share of the surface's colour that gets through (a).
vec4 AerialAt(vec2 uv, float depth) {
    float f = clamp(LinearizeDepth(depth) / max(pc.aerialMaxDistance, 1.0), 0.0, 1.0);
    return texture(aerialLUT, vec3(uv.x, uv.y, sqrt(f)));
}

#if KAVO_FOG_LAYER
// Drawn into the HDR target with the blend ONE, SRC_ALPHA (target * a + rgb)
// before TAA and the upscaler: each sample is fogged with the depth of the
// very surface it shows, so the temporal resolve averages fogged samples.
// Fogging the resolved picture with this frame's jittered depth instead
// mixes the depth of one sample with the colour of several: silhouettes
// against the sky flicker and grow fog-coloured rims.
void main() {
    vec2 uv = fragUV;
    float depth = texture(depthBuffer, uv).r;
    vec3 add = vec3(0.0);
    float keep = 1.0;
    if (pc.fogEnabled > 0.5) {
        FogLayer fog = VolumetricFogLayer(uv, depth);
        add = fog.add;
        keep = fog.keep;
    }
    if (pc.aerialEnabled > 0.5 && depth < 1.0) {
        vec4 a = AerialAt(uv, depth);
        add = add * a.a + a.rgb;
        keep *= a.a;
    }
    outColor = vec4(add, keep);
}
#else
void main() {
    vec2 uv = PreRotateUV(fragUV);
    vec2 texelSize = 1.0 / vec2(textureSize(hdrScene, 0));

    // The source at uv itself, where the path below reads it (the upscale
    // path reads only its four neighbours).
    vec3 centre = vec3(0.0);
    bool haveCentre = true;
    vec3 color;
    if (pc.fxaaEnabled > 0.5) {
        color = FXAA(hdrScene, uv, texelSize, centre);
    } else if (pc.renderScale < 0.999) {
        color = FsrEasuLite(hdrScene, uv);
        haveCentre = false;
    } else {
        centre = texture(hdrScene, uv).rgb;
        color = centre;
    }

    // The pixel's depth, read once for every effect that needs it: on a CPU
    // device each read is a call, and four effects want the same value.
    bool needsDepth = pc.aerialEnabled > 0.5;
#if KAVO_COMPOSITE_EFFECTS
    needsDepth = needsDepth || pc.ssaoEnabled > 0.5 || pc.contactShadowsEnabled > 0.5 || pc.ssrEnabled > 0.5 ||
                 pc.fogEnabled > 0.5 || pc.dofEnabled > 0.5;
#endif
    float depth = 1.0;
    if (needsDepth) {
        depth = texture(depthBuffer, uv).r;
    }

#if KAVO_COMPOSITE_EFFECTS
    if (pc.ssaoEnabled > 0.5) {
        color *= ComputeSSAO(uv, depth);
    }
    if (pc.contactShadowsEnabled > 0.5) {
        color *= ComputeContactShadow(uv, depth);
    }
    if (pc.ssrEnabled > 0.5) {
        color = ComputeSSR(uv, depth, color);
    }
    if (pc.fogEnabled > 0.5) {
        color = ComputeVolumetricFog(uv, depth, color);
    }
#endif

    if (pc.aerialEnabled > 0.5) {
        if (depth < 1.0) {
            vec4 a = AerialAt(uv, depth);
            color = color * a.a + a.rgb;
        }
    }

#if KAVO_COMPOSITE_EFFECTS
    if (pc.dofEnabled > 0.5) {
        color = ComputeDOF(uv, depth);
    }
    if (pc.motionBlurEnabled > 0.5) {
        color = ApplyMotionBlur(uv, color);
    }
    if (pc.chromaticAberrationEnabled > 0.5) {
        color = ApplyChromaticAberration(uv, color);
    }
    if (pc.lensFlareIntensity > 0.0) {
        if (!haveCentre) {
            centre = texture(hdrScene, uv).rgb;
        }
        color += ComputeLensFlare(uv, texelSize, centre);
    }
#endif

    if (pc.exposureStops != 0.0) {
        color *= exp2(pc.exposureStops);
    }
    if (pc.vignetteIntensity > 0.0) {
        vec2 v = uv - 0.5;
        float r2 = 4.0 * dot(v, v);
        color *= 1.0 - pc.vignetteIntensity * smoothstep(0.4, 1.6, r2);
    }
    color = Tonemap(color);
    if (pc.colorSaturation != 1.0 || pc.colorContrast != 1.0) {
        color = ApplyColorGrading(color);
    }
#if KAVO_SRGB_OUTPUT == 0
    color = pow(color, vec3(0.454545468));
#endif
    if (pc.ditherStrength > 0.0) {
        float n = fract(sin(dot(gl_FragCoord.xy, vec2(12.9898, 78.233))) * 43758.5469);
        color += (n - 0.5) * pc.ditherStrength;
    }
#if KAVO_COMPOSITE_EFFECTS
    // The insets replace the picture inside their corners only.
    if (pc.vsmDebugEnabled > 0.5) {
        color = VsmInset(uv, color);
    }
    if (pc.auroraSDFVizMesh > 0.5) {
        color = DistanceFieldInset(uv, color);
    }
    // Full-screen debug views replace the picture, untouched by tone mapping.
    if (pc.auroraSDFVizMesh > 9.5) {
        outColor = vec4(MeshletVisibilityColor(uv), 1.0);
        return;
    }
    if (pc.auroraSDFVizMesh > 8.5) {
        outColor = vec4(SurfaceCacheColor(uv), 1.0);
        return;
    }
    if (pc.auroraSDFVizMesh > 7.5) {
        outColor = vec4(texture(auroraProbeUpsampled, uv).rgb, 1.0);
        return;
    }
    if (pc.auroraSDFVizMesh > 6.5) {
        outColor = vec4(texture(auroraProbeIrradiance, uv).rgb, 1.0);
        return;
    }
    if (pc.auroraSDFVizMesh > 5.5) {
        outColor = vec4(DistanceFieldMarchColor(uv), 1.0);
        return;
    }
    if (pc.rtAOVizEnabled > 0.5) {
        // The visibility itself, not encoded for display: grey 128 is half
        // the hemisphere open, whichever swap chain the composite writes to.
        // A UNORM one stores what it is given; an sRGB one encodes it, so it
        // gets the value its encoding turns back into the visibility.
        float a = texture(rtAOImage, uv).r;
#if KAVO_SRGB_OUTPUT == 0
        outColor = vec4(a, a, a, 1.0);
#else
        outColor = vec4(DisplayToLinear(vec3(a)), 1.0);
#endif
        return;
    }
#endif
    outColor = vec4(color, 1.0);
}
#endif
