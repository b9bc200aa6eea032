// Next-event estimation at a shading vertex: every lobe calls this one
// routine with its own Vertex, so a light is sampled the same way whatever
// scatters at the vertex. Included by the path tracer's ray-generation
// shader after EvalLobe, the sun and the environment sampling.
#ifndef KAVO_PT_NEE_GLSL
#define KAVO_PT_NEE_GLSL

// Whether a lobe estimates the emissive triangles while r.pt.meshlight.mis
// is off. The sharp lobes (metal, coat, film) do not: their own rays find the
// emitters better than a uniform point of a triangle does.
bool LobeEstimatesEmitters(Vertex s) {
    return s.lobe != kLobeMetal && s.lobe != kLobeCoat && s.lobe != kLobeFilm;
}

// Adds to deposit what the lights deliver to P through the vertex's BSDF,
// times throughput: the sun, the path's point light, area light and
// emissive triangle (pt_lights.glsl), then (with importance sampling on) the
// environment. A vertex that estimates the emissive triangle is marked in
// g_emitterEstimated.
void NextEventEstimation(Vertex s, vec3 P, vec3 throughput, inout vec3 deposit) {
    // The sun: its delta direction, or a direction of its cone.
    {
        vec3 L = g_sun.delta ? g_sun.dir : SampleSunCone(g_sun.dir, g_sun.cosMax, g_sun.T, g_sun.B, rngFloat(), rngFloat());
        float NL = dot(s.N, L);
        if (NL > 0.0) {
            float bsdfPdf;
            vec3 f = EvalLobe(s, L, bsdfPdf);
            if (any(greaterThan(f, vec3(0.0)))) {
                float weight = g_sun.delta ? 1.0 : MisWeight(g_sun.pdf, bsdfPdf);
                deposit += throughput * f * NL * g_sun.radiance * weight * SunVisibility(P, L);
            }
        }
    }
    // The path's point light: a point (or a point of its sphere) has no
    // density the lobe could also hit, so no MIS.
    {
        vec3 L;
        float d;
        vec3 radiance;
        if (PointLightArrival(P, L, d, radiance)) {
            float NL = dot(s.N, L);
            if (NL > 0.0) {
                float bsdfPdf;
                vec3 f = EvalLobe(s, L, bsdfPdf);
                if (any(greaterThan(f * radiance, vec3(0.0)))) {
                    deposit += throughput * f * radiance * NL * PointVisibility(P, L, d);
                }
            }
        }
    }
    // The path's area quad, weighted against the lobe only while later rays
    // may hit the quads too.
    {
        vec3 L;
        float d;
        vec3 radiance;
        float lightPdf;
        if (AreaLightArrival(P, L, d, radiance, lightPdf)) {
            float NL = dot(s.N, L);
            if (NL > 0.0) {
                float bsdfPdf;
                vec3 f = EvalLobe(s, L, bsdfPdf);
                float weight = uLights.meta.z != 0 ? MisWeight(lightPdf, bsdfPdf) : 1.0;
                if (any(greaterThan(f * radiance, vec3(0.0)))) {
                    deposit += throughput * f * radiance * NL * weight * PointVisibility(P, L, d);
                }
            }
        }
    }
    // The path's emissive triangle. The sharp lobes take it only when the
    // emission their own rays find is weighted against it; otherwise those
    // rays carry the emission in full.
    if (g_lights.hasTriangle && (uEmissive.emeta.y != 0 || LobeEstimatesEmitters(s))) {
        g_emitterEstimated = true;
        vec3 L;
        float d;
        vec3 radiance;
        float lightPdf;
        if (TriangleLightArrival(P, L, d, radiance, lightPdf)) {
            float NL = dot(s.N, L);
            if (NL > 0.0) {
                float bsdfPdf;
                vec3 f = EvalLobe(s, L, bsdfPdf);
                float weight = uEmissive.emeta.y != 0 ? MisWeight(lightPdf, bsdfPdf) : 1.0;
                if (any(greaterThan(f * radiance, vec3(0.0)))) {
                    deposit += throughput * f * radiance * NL * weight * PointVisibility(P, L, d);
                }
            }
        }
    }
    // The environment, drawn from its luminance CDF.
    if (g_envSampling) {
        float envPdf;
        vec3 L = EnvSample(envPdf);
        float NL = dot(s.N, L);
        if (envPdf > 1e-8 && NL > 0.0) {
            float bsdfPdf;
            vec3 f = EvalLobe(s, L, bsdfPdf);
            deposit += throughput * f * NL * SkyRadiance(L) * MisWeight(envPdf, bsdfPdf) / envPdf *
                       SunVisibility(P, L);
        }
    }
}

#endif
