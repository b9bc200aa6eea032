#version 450
#extension GL_GOOGLE_include_directive : require
// Composite for a UNORM swap chain: the shader gamma-encodes the picture.
#define KAVO_SRGB_OUTPUT 0
#include "composite_body.glsl"
