#version 460
#extension GL_GOOGLE_include_directive : require

// Scene vertex shader of the classic (non-bindless) pipeline.

#include "scene_vertex.glsl"
