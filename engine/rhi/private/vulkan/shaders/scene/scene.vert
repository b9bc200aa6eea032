#version 460
#extension GL_GOOGLE_include_directive : require

// Scene vertex shader of the bindless pipelines (full and lite).

#define SCENE_BINDLESS 1
#include "scene_vertex.glsl"
