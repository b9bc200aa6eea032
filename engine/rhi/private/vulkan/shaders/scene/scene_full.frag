#version 460
#extension GL_GOOGLE_include_directive : require
#extension GL_EXT_nonuniform_qualifier : require

// Scene fragment shader, full variant.

#define SCENE_FULL 1
#include "scene_shading.glsl"
