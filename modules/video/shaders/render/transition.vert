#version 440
#extension GL_GOOGLE_include_directive : enable

layout(location = 0) in vec4 qt_Vertex;
layout(location = 1) in vec2 tcA;
layout(location = 2) in vec2 tcB;
layout(location = 3) in float u;

layout(location = 0) out vec2 vTcA;
layout(location = 1) out vec2 vTcB;
layout(location = 2) out float vU;

#include "transition_block.glsl"

void main()
{
    vTcA = tcA;
    vTcB = tcB;
    vU = u;
    gl_Position = qt_Matrix * qt_Vertex;
}
