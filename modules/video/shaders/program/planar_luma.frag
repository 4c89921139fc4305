#version 440
#extension GL_GOOGLE_include_directive : enable

layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 fragColor;

#include "planar_common.glsl"

void main()
{
    fragColor = vec4(lumaAt(floor(gl_FragCoord.x), floor(gl_FragCoord.y)), 0.0, 0.0, 1.0);
}
