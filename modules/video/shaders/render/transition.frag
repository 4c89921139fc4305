#version 440
#extension GL_GOOGLE_include_directive : enable

layout(location = 0) in vec2 vTcA;
layout(location = 1) in vec2 vTcB;
layout(location = 2) in float vU;
layout(location = 0) out vec4 fragColor;

#include "transition_block.glsl"

layout(binding = 1) uniform sampler2D yA;
layout(binding = 2) uniform sampler2D uvA;
layout(binding = 3) uniform sampler2D yB;
layout(binding = 4) uniform sampler2D uvB;

#include "yuv_display.glsl"

// Position along the transition, 0..1 across the area (or across each tile
// of a repeating incoming picture).
float axisU()
{
    float a = perTile != 0 ? fract(vTcB.x) : vU;
    return reversed != 0 ? 1.0 - a : a;
}

vec2 shifted(vec2 tc, float du, float k)
{
    float d = du * k * (reversed != 0 ? -1.0 : 1.0);
    return axis == 0 ? tc + vec2(d, 0.0) : tc + vec2(0.0, d);
}

bool inside(vec2 tc, int repeatSide)
{
    bool vertical = tc.y >= 0.0 && tc.y <= 1.0;
    return vertical && (repeatSide != 0 || (tc.x >= 0.0 && tc.x <= 1.0));
}

vec4 sampleA(vec2 tc)
{
    if (!inside(tc, repeatA))
        return vec4(0.0);
    if (kindA != 0)
        return texture(yA, tc);
    vec3 rgb = yuvToDisplay(texture(yA, tc).r, texture(uvA, tc).rg, colorMatrixA, gamutMatrixA, displayModeA);
    return vec4(rgb, 1.0);
}

vec4 sampleB(vec2 tc)
{
    if (!inside(tc, repeatB))
        return vec4(0.0);
    if (kindB != 0)
        return texture(yB, tc);
    vec3 rgb = yuvToDisplay(texture(yB, tc).r, texture(uvB, tc).rg, colorMatrixB, gamutMatrixB, displayModeB);
    return vec4(rgb, 1.0);
}

void main()
{
    float p = progress;
    vec4 colour;
    if (type == 4) {
        float u = axisU();
        colour = u < p ? sampleB(shifted(vTcB, 1.0 - p, kB)) : sampleA(shifted(vTcA, -p, kA));
    } else if (type == 3) {
        float u = axisU();
        float s = softness;
        float e = p * (1.0 + s);
        float w = s > 0.0 ? 1.0 - smoothstep(e - s, e, u) : (u < e ? 1.0 : 0.0);
        colour = mix(sampleA(vTcA), sampleB(vTcB), w);
    } else if (type == 2) {
        // Colour and alpha fall together: at the middle whatever lies
        // beneath shows through.
        colour = p < 0.5 ? sampleA(vTcA) * (1.0 - 2.0 * p) : sampleB(vTcB) * (2.0 * p - 1.0);
    } else {
        colour = mix(sampleA(vTcA), sampleB(vTcB), p);
    }
    fragColor = colour * qt_Opacity;
}
