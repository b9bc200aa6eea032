#version 460
#extension GL_GOOGLE_include_directive : require

// The terrain without the runtime virtual texture's sampler side: splat
// layers only, no feedback.
#include "terrain_body.glsl"
