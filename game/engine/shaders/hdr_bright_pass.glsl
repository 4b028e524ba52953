// hdr_bright_pass (pixel slot 50 with HDR): what the bloom spreads, drawn
// into quarter target 0 from the resolved HDR image: the part of the
// exposed image above white, max(exposure x image - 1, 0) per channel,
// averaged over the 4 x 4 image pixels under each quarter-size pixel
// (four linear taps at the centres of its 2 x 2 blocks).
//   pixel c0.x   the exposure
//   stage 0      the resolved HDR image (full size)
//@pixel
uniform sampler2D s0;
void main()
{
    vec2 texel = 1.0 / vec2(textureSize(s0, 0));
    vec3 sum = vec3(0.0);
    for (int i = 0; i < 4; ++i)
    {
        vec2 offset = vec2((i & 1) != 0 ? 1.0 : -1.0, (i & 2) != 0 ? 1.0 : -1.0) * texel;
        vec3 image = texture(s0, in_TexCoord0.xy + offset).rgb;
        sum += max(pc[0].x * image - 1.0, 0.0);
    }
    out_Color = vec4(sum * 0.25, 1.0);
}
