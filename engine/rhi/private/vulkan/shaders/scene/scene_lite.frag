#version 460
#extension GL_GOOGLE_include_directive : require
#extension GL_EXT_nonuniform_qualifier : require

// Scene fragment shader, lite variant.

#define SCENE_LITE 1
#include "scene_shading.glsl"
