// BT.709 limited range on the RGB values as sampled (no linearisation), in
// texture units.
float lumaOf(vec3 c)
{
    return 0.0627 + 0.1826 * c.r + 0.6142 * c.g + 0.0620 * c.b;
}

vec2 chromaOf(vec3 c)
{
    return vec2(0.502 - 0.1006 * c.r - 0.3386 * c.g + 0.4392 * c.b,
                0.502 + 0.4392 * c.r - 0.3989 * c.g - 0.0403 * c.b);
}
