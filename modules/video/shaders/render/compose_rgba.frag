#version 440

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

// Premultiplied already.
layout(binding = 1) uniform sampler2D picture;

void main()
{
    fragColor = texture(picture, texCoord) * opacity;
}
