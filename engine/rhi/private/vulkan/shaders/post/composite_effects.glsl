// The composite's screen-space effects: each reads the source image
// (hdrScene) and the scene depth (the reflections the normal G-buffer too),
// and runs only while its switch is on. The
// pixel's own depth is read once by the composite and handed to each of them.
// Included by composite_body.glsl after the push block and the bindings.

#include "../common/sky_view_uv.glsl"

float hash(vec2 p) {
    return fract(sin(dot(p, vec2(127.1, 311.7))) * 43758.5469);
}

float DepthAt(vec2 uv) {
    return texture(depthBuffer, uv).r;
}

float LinearDepthAt(vec2 uv) {
    return LinearizeDepth(DepthAt(uv));
}

// Of two one-sided differences the smaller one, so a depth edge beside the
// pixel does not tilt its normal.
float SmallerDifference(float a, float b) {
    return abs(a) < abs(b) ? a : b;
}

// c is the pixel's own linear depth, which every caller has already read.
vec3 NormalFromDepth(vec2 uv, vec2 texel, float c) {
    float l = LinearDepthAt(uv - vec2(texel.x, 0.0));
    float r = LinearDepthAt(uv + vec2(texel.x, 0.0));
    float u = LinearDepthAt(uv - vec2(0.0, texel.y));
    float d = LinearDepthAt(uv + vec2(0.0, texel.y));
    float dzdx = SmallerDifference(r - c, c - l);
    float dzdy = SmallerDifference(d - c, c - u);
    return normalize(cross(vec3(1.0, 0.0, dzdx), vec3(0.0, 1.0, dzdy)));
}

// What SSAO derives from the pixel's depth: its linear depth and the normal
// from its four neighbours' depths. Worked out once per pixel, as
// on a CPU device every depth read is a call.
struct DepthSurface {
    float linearDepth;
    vec3 normal;
};

// depth < 1.0 (the sky has no surface).
DepthSurface SurfaceFromDepth(vec2 uv, float depth) {
    float L = LinearizeDepth(depth);
    vec2 texel = 1.0 / vec2(textureSize(depthBuffer, 0));
    return DepthSurface(L, NormalFromDepth(uv, texel, L));
}

float ComputeSSAO(vec2 uv, float depth) {
    if (depth >= 1.0) {
        return 1.0;
    }
    DepthSurface surface = SurfaceFromDepth(uv, depth);
    float L = surface.linearDepth;
    vec2 texel = 1.0 / vec2(textureSize(depthBuffer, 0));
    vec3 n = surface.normal;
    // A sample occludes only where it lies in front of the pixel by more
    // than the bias while its direction (offset, -diff) still leans into
    // the normal's hemisphere: offset . n.xy > diff * n.z > bias * n.z. No
    // offset is longer than reach (the hash is at most 1), so where
    // reach * |n.xy| is under half of bias * n.z none can: the occlusion
    // stays exactly 0, and the pixel gets what the samples would give it,
    // without reading them. The factor of two keeps the rounding of both
    // sides far from the edge; a normal that is not a number fails the test.
    float reach = abs(pc.ssaoRadius) * length(texel) * (20.0 / L);
    if (reach * length(n.xy) < 0.5 * pc.ssaoBias * n.z) {
        return 1.0 - 0.0 * pc.ssaoIntensity;
    }
    float occlusion = 0.0;
    float weight = 0.0;
    for (int i = 0; i < 16; ++i) {
        float fi = float(i);
        float angle = hash(uv * 1000.0 + fi) * 6.2831;
        float radius = hash(uv * 2000.0 + fi + 0.5) * pc.ssaoRadius;
        vec2 offset = vec2(cos(angle), sin(angle)) * radius * texel * (20.0 / L);
        vec2 sampleUV = clamp(uv + offset, vec2(0.001), vec2(0.999));
        float diff = L - LinearDepthAt(sampleUV);
        float w = max(0.0, dot(normalize(vec3(offset.x, offset.y, -diff)), n));
        // Full occlusion close by, none beyond five radii: written with the
        // edges in rising order, which smoothstep requires.
        if (diff > pc.ssaoBias) {
            occlusion += w * (1.0 - smoothstep(0.25 * pc.ssaoRadius, 5.0 * pc.ssaoRadius, diff));
        }
        weight += w;
    }
    float ao = weight > 0.0001 ? occlusion / weight : 0.0;
    return 1.0 - ao * pc.ssaoIntensity;
}

float ComputeContactShadow(vec2 uv, float depth) {
    if (depth >= 1.0) {
        return 1.0;
    }
    float L = LinearizeDepth(depth);
    vec2 stepUV = vec2(0.393919289, -0.919145048) * pc.contactShadowLength / 8.0;
    vec2 p = uv;
    for (int i = 0; i < 8; ++i) {
        p += stepUV;
        if (any(lessThan(p, vec2(0.0))) || any(greaterThan(p, vec2(1.0)))) {
            break;
        }
        float s = LinearDepthAt(p);
        if (s < L - 0.01 && L - s < 0.5) {
            return 0.5;
        }
    }
    return 1.0;
}

// Screen-space reflections. The ray leaves the surface along the view ray's
// mirror about the scene's own normal (the G-buffer's, so a flat floor is
// flat however far and grazing it lies), and is marched in world space with
// steps that grow with distance: fine near the surface, where the contact
// lies, coarse far out. Where a sample has gone behind the depth there, the
// crossing is found by halving; it is a hit only where the depth is one
// surface across it (a jump there means the ray passed behind an edge). What a hit adds is weighted like the
// scene's own environment light: Schlick's Fresnel with the surface's F0
// (from metalness and albedo, carried in the source's alpha) and its
// roughness, faded out on rough surfaces, at the screen's edges and towards
// the end of the ray, so nothing shows where the screen has no answer.
const int kSsrSteps = 48;
const int kSsrRefinements = 6;
// How much the depth may change across the refined crossing, in metres, for
// it to count as one surface: more, and the ray passed behind an edge.
const float kSsrThickness = 0.25;
// What a sample over the sky counts as: in front of any ray by far.
const float kSsrSkyBehind = -1.0e6;
// Roughness over which the reflection fades out: a mirror image on a rough
// surface would be sharper than its own environment light.
const float kSsrRoughFadeStart = 0.6;
const float kSsrRoughFadeEnd = 0.85;

ivec2 TexelOf(vec2 uv, ivec2 size) {
    return clamp(ivec2(uv * vec2(size)), ivec2(0), size - 1);
}

vec3 WorldAt(vec2 uv, float depth) {
    vec4 p = pc.auroraInvViewProj * vec4(uv * 2.0 - 1.0, depth, 1.0);
    return p.xyz / p.w;
}

// How far behind the scene's surface at the sample's pixel a point is along
// that pixel's camera ray (negative: in front of it); the depth is read
// unfiltered, as a blend of two depths across an edge is no surface at all.
// The point lies on that ray itself (quv is where it projects to), so the
// surface's distance from the eye is the point's, scaled by the ratio of
// their view depths: the point's is its clip w, the surface's the inverse of
// the homogeneous w that the inverse view-projection gives its (ndc, depth).
// (The camera's projection is a perspective one with its eye at
// auroraCameraPos, where clip w is zero.) That is the distance of the world
// point WorldAt(quv, d) without working it out: three multiply-adds and a
// division a sample, where the march takes most of the composite's time.
float BehindScene(vec2 quv, float qDistance, float qClipW, ivec2 depthSize) {
    float d = texelFetch(depthBuffer, TexelOf(quv, depthSize), 0).r;
    if (d >= 1.0) {
        return kSsrSkyBehind;
    }
    vec2 ndc = quv * 2.0 - 1.0;
    mat4 m = pc.auroraInvViewProj;
    float sceneInvW = m[0].w * ndc.x + m[1].w * ndc.y + m[2].w * d + m[3].w;
    return qDistance - qDistance / (sceneInvW * qClipW);
}

vec3 ComputeSSR(vec2 uv, float depth, vec3 color) {
    if (depth >= 1.0 || !(pc.ssrMaxDistance > 0.0)) {
        return color;
    }
    vec4 g = texelFetch(sceneNormal, TexelOf(uv, textureSize(sceneNormal, 0)), 0);
    float roughness = g.a;
    float roughFade = 1.0 - smoothstep(kSsrRoughFadeStart, kSsrRoughFadeEnd, roughness);
    if (roughness < 0.04 || roughFade <= 0.0) {
        return color;
    }
    vec3 n = g.xyz * 2.0 - 1.0;
    if (dot(n, n) < 0.25) {
        return color;
    }
    n = normalize(n);
    vec3 eye = pc.auroraCameraPos.xyz;
    vec3 p = WorldAt(uv, depth);
    vec3 v = normalize(p - eye);
    float nDotV = -dot(n, v);
    if (nDotV <= 0.0) {
        return color;
    }
    float f0 = clamp(1.0 - texelFetch(hdrScene, TexelOf(uv, textureSize(hdrScene, 0)), 0).a, 0.0, 1.0);
    float fresnel = f0 + (max(1.0 - roughness, f0) - f0) * pow(1.0 - nDotV, 5.0);
    float weight = fresnel * (1.0 - roughness * roughness) * roughFade;
    if (weight < 1.0 / 512.0) {
        return color;
    }

    // Inverted here, once a pixel that marches: handing the forward matrix
    // down from the vertex stage (the push block has no room for it) made
    // no measurable difference on a CPU device.
    mat4 viewProj = inverse(pc.auroraInvViewProj);
    ivec2 depthSize = textureSize(depthBuffer, 0);
    vec3 r = reflect(v, n);
    // Off the surface by a little more than the depth's own error.
    vec3 origin = p + n * (0.01 + 0.002 * distance(p, eye));
    // The ray is a straight line in clip space too: its point at t projects
    // to clipOrigin + clipDir * t, one multiply-add a component a step.
    vec4 clipOrigin = viewProj * vec4(origin, 1.0);
    vec4 clipDir = viewProj * vec4(r, 0.0);
    vec3 fromEye = origin - eye;
    // No ray goes past the far plane, whatever the setting asks.
    float maxDistance = min(pc.ssrMaxDistance, pc.farPlane);
    // The ray starts in front of its own surface.
    float previousT = 0.0;
    float previousBehind = -1.0;
    // One sample an iteration, either the march's next step or, once it has
    // crossed the depth, the middle of the crossing's bracket
    // [front, back], halved kSsrRefinements times before the march goes on
    // or ends at the hit. As one loop rather than a halving loop inside the
    // march, pixels shaded together that cross at different steps keep
    // sampling side by side instead of waiting for each other's halvings.
    int step = 0;
    int halvingsLeft = 0;
    float front = 0.0;
    float back = 0.0;
    float behindFront = 0.0;
    float behindBack = 0.0;
    bool hit = false;
    for (int n = 0; n < kSsrSteps * (1 + kSsrRefinements); ++n) {
        bool halving = halvingsLeft > 0;
        float t;
        if (halving) {
            t = 0.5 * (front + back);
        } else {
            if (step == kSsrSteps) {
                break;
            }
            ++step;
            float s = float(step) / float(kSsrSteps);
            t = maxDistance * s * s;
        }
        vec4 clip = clipOrigin + clipDir * t;
        // A halving sample lies between two the march found on screen.
        if (!halving && clip.w <= pc.nearPlane) {
            break;
        }
        vec2 quv = clip.xy / clip.w * 0.5 + 0.5;
        // Written so that a coordinate that is not a number leaves too.
        if (!halving && !(quv.x >= 0.0 && quv.x <= 1.0 && quv.y >= 0.0 && quv.y <= 1.0)) {
            break;
        }
        float behind = BehindScene(quv, length(fromEye + r * t), clip.w, depthSize);
        if (!halving) {
            // Only where the ray goes from in front of the depth to behind
            // it can it have met a surface; behind all along, it is hidden.
            bool crossed = behind > 0.0 && previousBehind <= 0.0;
            // The crossing lies between the last sample in front and this one.
            front = previousT;
            behindFront = previousBehind;
            back = t;
            behindBack = behind;
            previousT = t;
            previousBehind = behind;
            if (crossed) {
                halvingsLeft = kSsrRefinements;
            }
        } else {
            if (behind > 0.0) {
                back = t;
                behindBack = behind;
            } else {
                front = t;
                behindFront = behind;
            }
            --halvingsLeft;
            // After the last halving: where the depth jumps across the
            // crossing, the ray passed behind an object's edge unseen and
            // may still meet something further on; otherwise it is a hit.
            if (halvingsLeft == 0 && !(behindBack - behindFront > kSsrThickness)) {
                hit = true;
                break;
            }
        }
    }
    // The hit is shaded after the loop rather than inside it, which a CPU
    // device would run, masked, on every pass of the loop.
    if (!hit) {
        return color;
    }
    vec4 hc = clipOrigin + clipDir * back;
    vec2 huv = hc.xy / hc.w * 0.5 + 0.5;
    // A surface the ray meets from behind is one the screen does not show.
    vec3 hitNormal = texelFetch(sceneNormal, TexelOf(huv, textureSize(sceneNormal, 0)), 0).xyz * 2.0 - 1.0;
    if (dot(hitNormal, r) > 0.0) {
        return color;
    }
    vec2 edge = abs(huv * 2.0 - 1.0);
    float fade = (1.0 - smoothstep(0.8, 1.0, max(edge.x, edge.y))) *
                 (1.0 - smoothstep(0.7, 1.0, back / maxDistance));
    return mix(color, texture(hdrScene, huv).rgb, weight * fade);
}

// The world direction this pixel looks along, from two points of its ray
// (near and far plane) as the sky pass finds it, so that the fog and the sky
// behind it agree on where a pixel looks. The inverse view-projection is the
// unjittered camera's of this frame.
vec3 ViewDirectionAt(vec2 uv) {
    vec2 ndc = uv * 2.0 - 1.0;
    vec4 nearPoint = pc.auroraInvViewProj * vec4(ndc, 0.0, 1.0);
    vec4 farPoint = pc.auroraInvViewProj * vec4(ndc, 1.0, 1.0);
    return farPoint.xyz / farPoint.w - nearPoint.xyz / nearPoint.w;
}

// Steps of the god-ray march from a pixel to the sun: enough that an
// occluder a few pixels wide still cuts the shaft behind it smoothly.
const int kGodRaySteps = 64;
// A sample on the march shades the pixel's air only when its surface lies
// nearer than this share of the pixel's own distance: the ground rising
// towards the horizon behind a pixel, or the pixel's own face, does not.
const float kGodRayOccluderNear = 0.98;
// How much of the fog's light a fully shaded shaft loses next to the sun, per
// unit of god-ray strength: near the sun most of the haze's light is the
// sun's, scattered forward, and the shade of an object takes it away.
const float kGodRayShadowStrength = 2.0;

// The share of the screen line from the pixel to the sun along which the
// sun reaches the air in front of the pixel (L: the pixel's linear depth,
// the far plane for the sky): a sample whose surface stands in front of
// that air shades it.
float GodRayOpenness(vec2 uv, float L) {
    vec2 toSun = pc.sunScreenPos - uv;
    float open = 0.0;
    for (int i = 0; i < kGodRaySteps; ++i) {
        vec2 p = uv + toSun * ((float(i) + 0.5) / float(kGodRaySteps));
        // Outside the screen nothing is known: counted as open.
        bool inside = all(greaterThanEqual(p, vec2(0.0))) && all(lessThanEqual(p, vec2(1.0)));
        if (!inside || LinearDepthAt(p) >= L * kGodRayOccluderNear) {
            open += 1.0;
        }
    }
    return open / float(kGodRaySteps);
}

// The fog over one pixel as a layer on the colour behind it:
// colour * keep + add.
struct FogLayer {
    vec3 add;
    float keep;
};

FogLayer VolumetricFogLayer(vec2 uv, float depth) {
    float L = depth >= 1.0 ? pc.farPlane : LinearizeDepth(depth);
    // uv.y is 0 at the top: the fog thins towards the top of the screen, the
    // more the higher the falloff setting.
    float amount = clamp(1.0 - exp(-pc.fogDensity * max(L - 5.0, 0.0)), 0.0, 1.0) *
                   exp(-pc.fogHeightFalloff * max(0.5 - uv.y, 0.0) * 10.0);
    // The fog takes the horizon's colour in the direction the pixel looks:
    // the table's columns are azimuths, so it is read at the view ray's
    // azimuth and at zero elevation, never at a screen position.
    vec3 view = ViewDirectionAt(uv);
    vec3 fogColor = texture(skyViewLUT, SkyViewUV(vec3(view.x, 0.0, view.z))).rgb;
    if (pc.fogGodRayIntensity > 0.001 && pc.sunOnScreen > 0.5) {
        // Pixels further than one screen unit from the sun get no rays
        // rather than negative light.
        float nearSun = max(1.0 - length(pc.sunScreenPos - uv), 0.0);
        float open = GodRayOpenness(uv, L);
        // Air in an object's shadow scatters less sunlight: the shafts behind
        // the objects darken the fog, the open ones between them carry the
        // sun's glow.
        fogColor *= 1.0 - min(kGodRayShadowStrength * pc.fogGodRayIntensity * nearSun, 1.0) * (1.0 - open);
        fogColor += vec3(1.0, 0.9, 0.7) * open * pc.fogGodRayIntensity * nearSun;
    }
    return FogLayer(fogColor * amount, 1.0 - amount);
}

vec3 ComputeVolumetricFog(vec2 uv, float depth, vec3 color) {
    FogLayer fog = VolumetricFogLayer(uv, depth);
    return color * fog.keep + fog.add;
}

vec3 ComputeDOF(vec2 uv, float depth) {
    float L = LinearizeDepth(depth);
    float halfRange = pc.dofFocusRange * 0.5;
    float distance = abs(L - pc.dofFocusDistance);
    float coc = distance <= halfRange ? 0.0 : clamp((distance - halfRange) / pc.dofFocusDistance, 0.0, 1.0);
    vec3 sharp = texture(hdrScene, uv).rgb;
    if (coc < 0.01) {
        return sharp;
    }
    vec2 texel = 1.0 / vec2(textureSize(hdrScene, 0));
    vec3 sum = vec3(0.0);
    float weightSum = 0.0;
    for (int i = 0; i < 12; ++i) {
        float fi = float(i);
        float angle = fi * 6.2831 / 12.0;
        float radius = coc * pc.dofBokehRadius * (0.5 + 0.5 * hash(uv + fi));
        vec2 tapUV = uv + vec2(cos(angle), sin(angle)) * radius * texel;
        float w = max(smoothstep(0.0, 2.0 * halfRange, abs(LinearDepthAt(tapUV) - pc.dofFocusDistance)), 0.1);
        sum += texture(hdrScene, tapUV).rgb * w;
        weightSum += w;
    }
    return mix(sharp, sum / max(weightSum, 0.001), coc);
}

vec3 ApplyMotionBlur(vec2 uv, vec3 color) {
    vec2 dir = (uv - 0.5) * pc.motionBlurIntensity * 0.01;
    vec3 sum = color;
    for (int i = 1; i <= 8; ++i) {
        sum += texture(hdrScene, clamp(uv - dir * (float(i) / 8.0), vec2(0.001), vec2(0.999))).rgb;
    }
    return sum / 9.0;
}

vec3 ApplyChromaticAberration(vec2 uv, vec3 color) {
    vec2 dir = uv - 0.5;
    float o = length(dir) * pc.chromaticAberrationIntensity;
    return vec3(texture(hdrScene, uv + dir * o).r, color.g, texture(hdrScene, uv - dir * o).b);
}

// A horizontal streak through the very bright parts of the picture (the sun
// and its like, not lit faces). The taps are two pixels apart and read
// between two texels, so every pixel of the streak's reach feeds it: a
// sparser row of taps turns the edge of a bright area into a staircase of
// bands one tap apart.
const float kLensFlareThresholdScale = 10.0;
const float kLensFlareTapSpacing = 2.0;
// The sun's own streak reaches far beyond those taps, out of the glow
// around the sun: it falls to 1/e this many pixels to each side, and to
// 1/e this many pixels above and below the sun's row.
const float kSunStreakLength = 240.0;
const float kSunStreakHeight = 2.5;
// The sun's excess over the threshold counts up to this much (HDR units), so
// that a sun of any strength gives a streak of bounded brightness.
const float kSunStreakMaxExcess = 8.0;
const float kSunStreakGain = 0.25;

// centre is the source at uv itself, which the composite has read already.
vec3 ComputeLensFlare(vec2 uv, vec2 t, vec3 centre) {
    const float kWeights[8] = float[8](0.197, 0.175, 0.121, 0.066, 0.028, 0.0093, 0.0024, 0.0005);
    float threshold = kLensFlareThresholdScale * pc.bloomThreshold;
    vec3 sum = vec3(0.0);
    for (int i = -7; i <= 7; ++i) {
        float offset = kLensFlareTapSpacing * float(i) - 0.5 * sign(float(i));
        vec3 tap = i == 0 ? centre : texture(hdrScene, uv + vec2(offset * t.x, 0.0)).rgb;
        vec3 s = max(tap - threshold, vec3(0.0));
        sum += s * kWeights[abs(i)];
    }
    if (pc.sunOnScreen > 0.5) {
        // The sun as the picture shows it: an object in front of it leaves
        // nothing over the threshold, and no streak.
        vec2 fromSun = (uv - pc.sunScreenPos) / t;
        float excess = clamp(Luma(texture(hdrScene, pc.sunScreenPos).rgb) - threshold, 0.0, kSunStreakMaxExcess);
        // A non-finite sun (a broken frame) gives no streak rather than
        // spreading across the row.
        excess = isnan(excess) ? 0.0 : excess;
        float v = fromSun.y / kSunStreakHeight;
        sum += vec3(excess * kSunStreakGain * exp(-abs(fromSun.x) / kSunStreakLength - v * v));
    }
    return sum * vec3(0.75, 0.85, 1.05) * pc.lensFlareIntensity;
}
