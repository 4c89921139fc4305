#version 440

layout(location = 0) in vec2 corner;
layout(location = 0) out vec2 texCoord;

layout(std140, binding = 0) uniform buf {
    vec4 dst; // left, top, right, bottom in device coordinates
    vec4 tc;  // u left, v top, u right, v bottom
    mat4 colorMatrix;
    mat4 gamutMatrix;
    int displayMode;
    float opacity;
};

void main()
{
    texCoord = mix(tc.xy, tc.zw, corner);
    gl_Position = vec4(mix(dst.xy, dst.zw, corner), 0.0, 1.0);
}
