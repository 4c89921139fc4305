#version 440

layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 fragColor;

layout(binding = 1) uniform sampler2D srcTexture;

void main()
{
    fragColor = texture(srcTexture, v_uv);
}
