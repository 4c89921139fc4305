#version 440
#extension GL_GOOGLE_include_directive : enable

layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 fragColor;

layout(std140, binding = 0) uniform buf {
    vec4 sourceTexel; // (1 / width, 0, 0, 0)
} ubuf;

layout(binding = 1) uniform sampler2D srcTexture;

#include "yuv709.glsl"

// One output texel covers the source pixel pair 2i, 2i+1; u lies on the
// boundary between them. The pair shares the chroma of its mean colour.
void main()
{
    float halfTexel = 0.5 * ubuf.sourceTexel.x;
    vec3 c0 = texture(srcTexture, vec2(v_uv.x - halfTexel, v_uv.y)).rgb;
    vec3 c1 = texture(srcTexture, vec2(v_uv.x + halfTexel, v_uv.y)).rgb;
    vec2 cbcr = chromaOf((c0 + c1) * 0.5);
    fragColor = vec4(cbcr.x, lumaOf(c0), cbcr.y, lumaOf(c1));
}
