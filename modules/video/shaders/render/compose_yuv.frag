#version 440
#extension GL_GOOGLE_include_directive : enable

layout(location = 0) in vec2 texCoord;
layout(location = 0) out vec4 fragColor;

layout(std140, binding = 0) uniform buf {
    vec4 dst;
    vec4 tc;
    mat4 colorMatrix;
    mat4 gamutMatrix;
    int displayMode;
    float opacity;
};

layout(binding = 1) uniform sampler2D yTexture;
layout(binding = 2) uniform sampler2D uvTexture;

#include "yuv_display.glsl"

void main()
{
    float y = texture(yTexture, texCoord).r;
    vec2 cbcr = texture(uvTexture, texCoord).rg;
    vec3 rgb = yuvToDisplay(y, cbcr, colorMatrix, gamutMatrix, displayMode);
    fragColor = vec4(rgb, 1.0) * opacity;
}
