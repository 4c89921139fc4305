#version 440

layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 fragColor;

layout(std140, binding = 0) uniform buf {
    mat4 qt_Matrix;
    float qt_Opacity;
    vec4 move;      // offset x, offset y, scale, pose opacity
    vec4 pivotWipe; // pivot x, pivot y, first wipe edge, first wipe softness
    vec4 wipeFlags; // first wipe on, vertical, reversed; posed
    vec4 wipe2;     // second wipe edge, softness, mode (0 off, 1 horizontal, 2 vertical), reversed
};

layout(binding = 1) uniform sampler2D picture;

// The wipe runs over the fragment's own place, not the moved picture.
float wipeMask(bool vertical, bool reversed, float edge, float softness)
{
    float c = vertical ? uv.y : uv.x;
    if (reversed) {
        c = 1.0 - c;
        edge = 1.0 - edge;
    }
    if (softness <= 0.0)
        return c < edge ? 1.0 : 0.0;
    return clamp((edge + softness * 0.5 - c) / softness, 0.0, 1.0);
}

void main()
{
    if (wipeFlags.w == 0.0) {
        fragColor = texture(picture, uv) * qt_Opacity;
        return;
    }
    float scale = move.z;
    if (scale <= 0.0) {
        fragColor = vec4(0.0);
        return;
    }
    vec2 src = (uv - pivotWipe.xy) / scale + pivotWipe.xy - move.xy;
    if (src.x < 0.0 || src.x > 1.0 || src.y < 0.0 || src.y > 1.0) {
        fragColor = vec4(0.0);
        return;
    }
    float mask = 1.0;
    if (wipeFlags.x > 0.5)
        mask *= wipeMask(wipeFlags.y > 0.5, wipeFlags.z > 0.5, pivotWipe.z, pivotWipe.w);
    if (wipe2.z != 0.0)
        mask *= wipeMask(wipe2.z > 1.5, wipe2.w > 0.5, wipe2.x, wipe2.y);
    fragColor = texture(picture, src) * (move.w * mask) * qt_Opacity;
}
