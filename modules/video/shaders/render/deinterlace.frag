#version 440
#extension GL_GOOGLE_include_directive : enable

layout(location = 0) in vec2 vTexCoord;
layout(location = 0) out vec4 fragColor;

#include "field_block.glsl"

layout(binding = 1) uniform sampler2D curY;
layout(binding = 2) uniform sampler2D curUV;
layout(binding = 3) uniform sampler2D prevY;
layout(binding = 4) uniform sampler2D prevUV;

vec2 cur(float r)
{
    vec2 at = vec2(vTexCoord.x, (r + 0.5) * size.w);
    return params.x < 0.5 ? vec2(texture(curY, at).r, 0.0) : texture(curUV, at).rg;
}

// The largest change of luma or either chroma between the two frames.
float motionAt(float r, float dx)
{
    vec2 at = vec2(vTexCoord.x + dx * size.z, (r + 0.5) * size.w);
    float dy = abs(texture(curY, at).r - texture(prevY, at).r);
    vec2 dc = abs(texture(curUV, at).rg - texture(prevUV, at).rg);
    return max(dy, max(dc.x, dc.y));
}

vec4 outputOf(vec2 v)
{
    return params.x < 0.5 ? vec4(v.x, 0.0, 0.0, 1.0) : vec4(v, 0.0, 1.0);
}

void main()
{
    float row = floor(vTexCoord.y * size.y);
    if (abs(mod(row, 2.0) - params.y) < 0.5) {
        fragColor = outputOf(cur(row));
        return;
    }
    float above = row > 0.5 ? row - 1.0 : row + 1.0;
    float below = row + 1.5 < size.y ? row + 1.0 : row - 1.0;
    vec2 bob = (cur(above) + cur(below)) * 0.5;
    if (params.z < 1.5 || params.w < 0.5) {
        fragColor = outputOf(bob);
        return;
    }
    float motion = max(motionAt(row, -1.0), max(motionAt(row, 0.0), motionAt(row, 1.0)));
    fragColor = outputOf(mix(cur(row), bob, smoothstep(extra.y, extra.z, motion)));
}
