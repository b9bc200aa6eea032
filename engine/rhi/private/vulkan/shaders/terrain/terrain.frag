#version 460
#extension GL_GOOGLE_include_directive : require

// The terrain with runtime virtual texturing and its feedback target.
#define TERRAIN_RVT
#define TERRAIN_FEEDBACK
#include "terrain_body.glsl"
