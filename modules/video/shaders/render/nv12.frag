#version 440
#extension GL_GOOGLE_include_directive : enable

layout(location = 0) in vec2 texCoord;
layout(location = 0) out vec4 fragColor;

layout(std140, binding = 0) uniform buf {
    mat4 qt_Matrix;
    float qt_Opacity;
    mat4 colorMatrix;
    mat4 gamutMatrix;
    int displayMode;
};

layout(binding = 1) uniform sampler2D yTexture;
layout(binding = 2) uniform sampler2D uvTexture;

#include "yuv_display.glsl"

void main()
{
    float y = texture(yTexture, texCoord).r;
    vec2 cbcr = texture(uvTexture, texCoord).rg;
    vec3 rgb = yuvToDisplay(y, cbcr, colorMatrix, gamutMatrix, displayMode);
    fragColor = vec4(rgb, 1.0) * qt_Opacity;
}
