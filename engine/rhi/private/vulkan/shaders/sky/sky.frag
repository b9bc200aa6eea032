#version 450
#extension GL_GOOGLE_include_directive : require

// Sky colour for the view ray through this pixel, read from the sky-view
// table as a latitude-longitude map.

#include "sky_push.glsl"

layout(set = 0, binding = 0) uniform sampler2D uSkyViewLUT;

#include "../common/sky_view_uv.glsl"

vec3 SampleSky(vec3 d) { return textureLod(uSkyViewLUT, SkyViewUV(d), 0.0).rgb; }

#include "sky_body.glsl"
