// Smear (included by the pixel parts of the motion-blur shaders): the frame
// copy on stage 0 (sampler s0, which the including shader declares) blurred
// along a motion.
// Nine taps along the motion (in texture coordinates), centred on the
// pixel; a motion longer than a tenth of the screen is shortened to it.
vec4 Smear(vec2 uv, vec2 motion)
{
    float length = length(motion);
    if (length > 0.1)
        motion *= 0.1 / length;
    vec4 sum = vec4(0.0);
    for (int i = 0; i < 9; ++i)
        sum += texture(s0, uv + motion * (float(i) / 8.0 - 0.5));
    return sum / 9.0;
}
