// Next-event estimation at a shading vertex: every lobe calls this one
// routine with its own Vertex, so a light is sampled the same way whatever
// scatters at the vertex. Included by the path tracer's ray-generation
// shader after EvalLobe, the sun and the environment sampling.
#ifndef KAVO_PT_NEE_GLSL
#define KAVO_PT_NEE_GLSL

// Adds to deposit what the lights deliver to P through the vertex's BSDF,
// times throughput: the sun, then (with importance sampling on) the
// environment.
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
