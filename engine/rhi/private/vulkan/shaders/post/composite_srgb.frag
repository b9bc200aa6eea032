#version 450
#extension GL_GOOGLE_include_directive : require
// Composite for an sRGB swap chain: the hardware encodes on store, so the
// shader leaves the colour linear (encoding twice would wash it out).
#define KAVO_SRGB_OUTPUT 1
#include "composite_body.glsl"
