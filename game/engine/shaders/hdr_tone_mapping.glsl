// hdr_tone_mapping (pixel slot 43): the HDR frame into the back buffer.
// Per channel x = exposure x image + bloom, shown as x / (1 + x): black
// stays black, x = 1 gives one half, and no value reaches white.
//   pixel c0.x   the exposure (the eye adaptation's)
//   stage 0      the resolved HDR image (full size, read texel for texel
//                whatever stage 0's filter)
//   stage 1      the blurred bloom (quarter size, linear filter)
//@pixel
uniform sampler2D s0;
uniform sampler2D s1;
void main()
{
    vec3 x = pc[0].x * texelFetch(s0, ivec2(gl_FragCoord.xy), 0).rgb + texture(s1, in_TexCoord0.xy).rgb;
    x = max(x, 0.0);
    out_Color = vec4(x / (1.0 + x), 1.0);
}
