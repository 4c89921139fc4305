#version 440

// The plain SDR form of nv12.frag: the matrix alone, without the transfer
// functions. A software rasteriser runs every branch of a shader under a
// mask, so the HDR code would otherwise cost every SDR pixel its pow and exp.
// Same uniform block as nv12.frag, so one material shader feeds both.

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

void main()
{
    float y = texture(yTexture, texCoord).r;
    vec2 cbcr = texture(uvTexture, texCoord).rg;
    vec3 rgb = (colorMatrix * vec4(y, cbcr, 1.0)).xyz;
    fragColor = vec4(rgb, 1.0) * qt_Opacity;
}
