layout(std140, binding = 0) uniform buf {
    vec4 picture; // width, height, 1 when the framebuffer is Y-up, 0
    vec4 planes;  // 1 for interleaved chroma, stride / 4, 0, 0
} ubuf;

layout(binding = 1) uniform sampler2D srcTexture;

#include "yuv709.glsl"

// The source at picture pixel (x, y), y counted from the top. A Y-up source
// keeps its top row at the high end of v.
vec3 samplePicture(float x, float y)
{
    float v = (y + 0.5) / ubuf.picture.y;
    if (ubuf.picture.z > 0.5)
        v = 1.0 - v;
    return texture(srcTexture, vec2((x + 0.5) / ubuf.picture.x, v)).rgb;
}

float lumaAt(float x, float y)
{
    return lumaOf(samplePicture(x, y));
}

// Co-sited with the even luma column, centred between the two luma rows (the
// linear filter averages them).
vec2 chromaAt(float cx, float cy)
{
    return chromaOf(samplePicture(2.0 * cx, 2.0 * cy + 0.5));
}
