#version 440
#extension GL_GOOGLE_include_directive : enable

layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 fragColor;

#include "planar_common.glsl"

// Each texel of the packed texture carries four bytes of the frame: luma rows
// first, then the chroma rows.
void main()
{
    float t = floor(gl_FragCoord.x);
    float r = floor(gl_FragCoord.y);
    float h = ubuf.picture.y;
    if (r < h) {
        float x = 4.0 * t;
        fragColor = vec4(lumaAt(x, r), lumaAt(x + 1.0, r), lumaAt(x + 2.0, r), lumaAt(x + 3.0, r));
        return;
    }
    float cy = r - h;
    if (ubuf.planes.x > 0.5) {
        vec2 a = chromaAt(2.0 * t, cy);
        vec2 b = chromaAt(2.0 * t + 1.0, cy);
        fragColor = vec4(a.x, a.y, b.x, b.y);
        return;
    }
    float halfRow = ubuf.planes.y * 0.5;
    if (t < halfRow) {
        float c = 4.0 * t;
        fragColor = vec4(chromaAt(c, cy).x, chromaAt(c + 1.0, cy).x, chromaAt(c + 2.0, cy).x,
                         chromaAt(c + 3.0, cy).x);
    } else {
        float c = 4.0 * (t - halfRow);
        fragColor = vec4(chromaAt(c, cy).y, chromaAt(c + 1.0, cy).y, chromaAt(c + 2.0, cy).y,
                         chromaAt(c + 3.0, cy).y);
    }
}
