// The path tracer's special material lobes: Kajiya-Kay hair, the eye's
// cornea, cloth sheen, the clear coat, thin-film iridescence and the two
// glass models, plus the Henyey-Greenstein phase function the media and the
// fog share. Every function takes its random numbers as arguments, so that
// the caller alone decides when one is drawn (a surface that needs no
// special lobe must not consume any).
#ifndef KAVO_PT_LOBES_GLSL
#define KAVO_PT_LOBES_GLSL

#include "pt_microfacet.glsl"

// Which lobe shades a vertex.
// (0 and 1, the default and metal lobes, belong to the ray-generation shader.)
const int kLobeHair = 2;
const int kLobeEye = 3;
const int kLobeCloth = 4;
const int kLobeCoat = 5;
const int kLobeFilm = 6;
const int kLobeThinGlass = 7;
const int kLobeSolidGlass = 8;

const float kCoatAlpha = 0.0025;
const float kFilmAlpha = 0.0064;
const float kFilmIor = 1.33;
const float kCorneaF0 = 0.158249155 * 0.158249155;  // ((1.376 - 1) / (1.376 + 1))^2
const float kCorneaEta = 0.726744175;               // 1 / 1.376

// Henyey-Greenstein phase function for the cosine between the propagation
// directions before and after scattering.
float HGPhase(float cosTheta, float g) {
    float g2 = g * g;
    float d = max(1.0 + g2 - 2.0 * g * cosTheta, 1e-6);
    return (1.0 - g2) / (4.0 * kPtPi * d * sqrt(d));
}

// A uniform direction on the sphere.
vec3 SampleUniformSphere(float u1, float u2) {
    float z = 1.0 - 2.0 * u1;
    float r = sqrt(max(0.0, 1.0 - z * z));
    float phi = 2.0 * kPtPi * u2;
    return vec3(r * cos(phi), r * sin(phi), z);
}

// A new propagation direction around `forward` distributed by HGPhase; the
// sphere uniformly when the asymmetry is negligible.
vec3 SampleHG(vec3 forward, float g, float u1, float u2) {
    if (abs(g) <= 0.001) {
        return SampleUniformSphere(u1, u2);
    }
    float g2 = g * g;
    float s = (1.0 - g2) / (1.0 - g + 2.0 * g * u1);
    float cosTheta = clamp((1.0 + g2 - s * s) / (2.0 * g), -1.0, 1.0);
    float sinTheta = sqrt(max(0.0, 1.0 - cosTheta * cosTheta));
    float phi = 2.0 * kPtPi * u2;
    vec3 T;
    vec3 B;
    OrthoBasis(forward, T, B);
    return normalize(T * (sinTheta * cos(phi)) + B * (sinTheta * sin(phi)) + forward * cosTheta);
}

// Charlie sheen distribution (Estevez and Kulla).
float CharlieD(float NH, float roughness) {
    float invR = 1.0 / roughness;
    float sin2h = max(1.0 - NH * NH, 0.0);
    return (2.0 + invR) * pow(sin2h, invR * 0.5) / (2.0 * kPtPi);
}

// Reflectance of a thin soap-like film (index 1.33) of `thicknessNm` for the
// red, green and blue wavelengths, from the interference of the two
// reflections at the incidence cosine cosI.
vec3 IridescentFresnel(float cosI, float thicknessNm) {
    float sin2T = (1.0 - cosI * cosI) / (kFilmIor * kFilmIor);
    float cosT = sqrt(max(1.0 - sin2T, 0.0));
    float opd = 2.0 * kFilmIor * thicknessNm * cosT;
    vec3 phase = 2.0 * kPtPi * opd / vec3(680.0, 550.0, 440.0) + kPtPi;
    return 0.5 + 0.5 * cos(phase);
}

float SchlickScalar(float f0, float cosTheta) {
    return f0 + (1.0 - f0) * pow(clamp(1.0 - cosTheta, 0.0, 1.0), 5.0);
}

// The hair tangent: the surface tangent with its normal part removed; any
// tangent of N when that leaves nothing.
vec3 HairTangent(vec3 N, vec3 tangent) {
    vec3 T = tangent - N * dot(N, tangent);
    float len2 = dot(T, T);
    if (len2 < 1e-8) {
        vec3 B;
        OrthoBasis(N, T, B);
        return T;
    }
    return T * inversesqrt(len2);
}

// Kajiya-Kay: a diffuse term along the fibre and a highlight on the cone of
// mirror directions around it.
vec3 HairEval(vec3 T, vec3 V, vec3 L, vec3 albedo, float exponent) {
    float cosTL = dot(T, L);
    float cosTV = dot(T, V);
    float sinTL = sqrt(max(0.0, 1.0 - cosTL * cosTL));
    float sinTV = sqrt(max(0.0, 1.0 - cosTV * cosTV));
    float highlight = pow(clamp(cosTL * cosTV + sinTL * sinTV, 0.0, 1.0), exponent);
    return albedo * sinTL + vec3(highlight);
}

// Lambert with a Charlie sheen.
vec3 ClothEval(float NV, float NL, float NH, vec3 albedo, float cloth) {
    float r = clamp(cloth, 0.04, 1.0);
    float visibility = 1.0 / max(4.0 * (NL + NV - NL * NV), 1e-6);
    return albedo / kPtPi + vec3(CharlieD(NH, r) * visibility);
}

// The coat and the film: a narrow GGX reflection whose Fresnel term comes
// already divided by the probability with which the lobe was chosen.
// `fresnel` is that quotient at V.H; pdf is the visible-normal density.
vec3 SpecularLayerEval(float NV, float NL, float NH, vec3 fresnel, float alpha, out float pdf) {
    float D = GgxD(NH, alpha);
    pdf = SmithG1(NV, alpha) * D / (4.0 * NV);
    return fresnel * D * SmithVis(NV, NL, alpha);
}

// The coat's Fresnel quotient F(V.H) / Fv.
vec3 CoatFresnel(float VH, float Fv) {
    return vec3(SchlickScalar(0.04, VH) / Fv);
}

// The film's probability of being chosen, from the reflectance at N.V.
float FilmChoiceProbability(float NV, float thicknessNm) {
    return clamp(dot(IridescentFresnel(NV, thicknessNm), vec3(0.2126, 0.7152, 0.0722)), 0.05, 0.95);
}

// Where a ray refracted into the cornea meets the iris `depth` below the
// surface, projected back onto the surface plane through P.
vec3 IrisPoint(vec3 P, vec3 N, vec3 V, float depth) {
    vec3 wt = refract(-V, N, kCorneaEta);
    if (dot(wt, wt) < 1e-8) {
        wt = -N;
    }
    vec3 toIris = wt * (depth / max(-dot(wt, N), 0.01));
    return P + toIris - N * dot(toIris, N);
}

// The result of sampling a glass surface.
struct GlassSample {
    vec3 direction;
    vec3 weight;      // throughput factor
    bool transmitted;
};

// Thin glass: a slab too thin to offset the ray. Reflect about a
// visible-normal half vector with the Fresnel probability, else go on
// unbent, tinted by the albedo.
GlassSample SampleThinGlass(vec3 N, vec3 V, vec3 albedo, float roughness, float ior, float u1, float u2,
                            float u3) {
    float alpha = max(roughness * roughness, 1e-4);
    vec3 T;
    vec3 B;
    OrthoBasis(N, T, B);
    float NV = max(dot(N, V), 1e-4);
    vec3 Vl = vec3(dot(V, T), dot(V, B), NV);
    vec3 Hl = SampleGGXVNDF(Vl, alpha, u1, u2);
    float f0 = (ior - 1.0) / (ior + 1.0);
    float F = SchlickScalar(f0 * f0, max(dot(Vl, Hl), 0.0));
    GlassSample s;
    if (u3 < F) {
        vec3 Ll = reflect(-Vl, Hl);
        s.direction = normalize(T * Ll.x + B * Ll.y + N * Ll.z);
        s.weight = vec3(Ll.z > 0.0 ? SmithG2OverG1Aniso(Vl, Ll, alpha, alpha) : 0.0);
        s.transmitted = false;
    } else {
        s.direction = -V;
        s.weight = albedo;
        s.transmitted = true;
    }
    return s;
}

// Solid glass between the indices etaI (the side of V) and etaT: refract
// through a visible-normal half vector, or reflect with the Fresnel
// probability and on total internal reflection.
GlassSample SampleSolidGlass(vec3 N, vec3 V, float roughness, float etaI, float etaT, float u1, float u2, float u3) {
    float alpha = max(roughness * roughness, 1e-4);
    vec3 T;
    vec3 B;
    OrthoBasis(N, T, B);
    float NV = max(dot(N, V), 1e-4);
    vec3 Vl = vec3(dot(V, T), dot(V, B), NV);
    vec3 Hl = SampleGGXVNDF(Vl, alpha, u1, u2);
    vec3 H = normalize(T * Hl.x + B * Hl.y + N * Hl.z);
    float VH = max(dot(V, H), 0.0);
    float f0 = (etaI - etaT) / (etaI + etaT);
    float F = SchlickScalar(f0 * f0, VH);
    vec3 refracted = refract(-V, H, etaI / etaT);
    GlassSample s;
    s.transmitted = dot(refracted, refracted) > 1e-8 && u3 >= F;
    if (s.transmitted) {
        s.direction = normalize(refracted);
        vec3 Ll = vec3(dot(-s.direction, T), dot(-s.direction, B), max(-dot(s.direction, N), 1e-4));
        s.weight = vec3(SmithG2OverG1Aniso(Vl, Ll, alpha, alpha));
    } else {
        s.direction = reflect(-V, H);
        float NL = dot(N, s.direction);
        vec3 Ll = vec3(dot(s.direction, T), dot(s.direction, B), max(NL, 1e-4));
        s.weight = vec3(NL > 0.0 ? SmithG2OverG1Aniso(Vl, Ll, alpha, alpha) : 0.0);
    }
    return s;
}

#endif
