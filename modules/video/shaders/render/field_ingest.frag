#version 440
#extension GL_GOOGLE_include_directive : enable

layout(location = 0) in vec2 vTexCoord;
layout(location = 0) out vec4 fragColor;

#include "field_block.glsl"

layout(binding = 1) uniform sampler2D srcY;
layout(binding = 2) uniform sampler2D srcUV;

void main()
{
    float row = floor(vTexCoord.y * size.y);
    if (params.x < 0.5) {
        fragColor = vec4(texture(srcY, vec2(vTexCoord.x, (row + 0.5) * size.w)).r, 0.0, 0.0, 1.0);
        return;
    }
    // Interlaced 4:2:0 chroma: each field's lines take their own field's
    // chroma rows (0 and 2 from row 0, 1 and 3 from row 1, ...).
    float rows = size.y;
    float c = row;
    if (extra.x > 0.5) {
        rows = floor(size.y * 0.5);
        c = min(2.0 * floor(floor(row * 0.5) * 0.5) + mod(row, 2.0), rows - 1.0);
    }
    fragColor = vec4(texture(srcUV, vec2(vTexCoord.x, (c + 0.5) / rows)).rg, 0.0, 1.0);
}
