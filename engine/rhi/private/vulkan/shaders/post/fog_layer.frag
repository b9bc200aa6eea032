#version 450
#extension GL_GOOGLE_include_directive : require
// The fog pass: the composite's fog and aerial perspective drawn over the
// HDR target before the temporal resolve (see composite_body.glsl).
#define KAVO_FOG_LAYER 1
#include "composite_body.glsl"
