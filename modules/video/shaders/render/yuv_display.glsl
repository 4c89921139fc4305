// From (Y, Cb, Cr) samples to display RGB: the colour matrix (range and luma
// coefficients), then, for anything but plain SDR BT.709, linear light, the
// gamut matrix, a soft knee for HDR and the sRGB curve again.

float hlgToLinear(float v)
{
    float e = max(v, 0.0);
    float l = e <= 0.5 ? e * e / 3.0 : (exp((e - 0.55991073) / 0.17883277) + 0.28466892) / 12.0;
    return l * 1.0568267;
}

float pqToLinear(float v)
{
    float p = pow(max(v, 0.0), 1.0 / 78.84375);
    float num = max(p - 0.8359375, 0.0);
    float den = 18.8515625 - 18.6875 * p;
    float l = den <= 0.0 ? 0.0 : pow(num / den, 1.0 / 0.1593017578125);
    // 725 cd/m2 is display white.
    return l * 13.793103;
}

float srgbToLinear(float v)
{
    float c = clamp(v, 0.0, 1.0);
    return c <= 0.04045 ? c / 12.92 : pow((c + 0.055) / 1.055, 2.4);
}

float softKnee(float x)
{
    return x <= 0.7 ? x : 0.7 + 0.3 * (x - 0.7) / ((x - 0.7) + 0.3);
}

float linearToSrgb(float v)
{
    float c = clamp(v, 0.0, 1.0);
    return c <= 0.0031308 ? 12.92 * c : 1.055 * pow(c, 1.0 / 2.4) - 0.055;
}

vec3 yuvToDisplay(float y, vec2 cbcr, mat4 colorMatrix, mat4 gamutMatrix, int displayMode)
{
    vec3 rgb = (colorMatrix * vec4(y, cbcr, 1.0)).xyz;
    if (displayMode == 0)
        return rgb;
    vec3 lin;
    if (displayMode == 2)
        lin = vec3(hlgToLinear(rgb.r), hlgToLinear(rgb.g), hlgToLinear(rgb.b));
    else if (displayMode == 3)
        lin = vec3(pqToLinear(rgb.r), pqToLinear(rgb.g), pqToLinear(rgb.b));
    else
        lin = vec3(srgbToLinear(rgb.r), srgbToLinear(rgb.g), srgbToLinear(rgb.b));
    lin = max((gamutMatrix * vec4(lin, 0.0)).xyz, vec3(0.0));
    if (displayMode != 1)
        lin = vec3(softKnee(lin.r), softKnee(lin.g), softKnee(lin.b));
    return vec3(linearToSrgb(lin.r), linearToSrgb(lin.g), linearToSrgb(lin.b));
}
