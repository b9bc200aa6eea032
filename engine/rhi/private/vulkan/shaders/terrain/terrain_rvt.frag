#version 460
#extension GL_GOOGLE_include_directive : require

// The terrain with runtime virtual texturing but no feedback target.
#define TERRAIN_RVT
#include "terrain_body.glsl"
