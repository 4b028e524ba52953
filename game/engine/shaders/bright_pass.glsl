// bright_pass (pixel slot 50 without HDR): what the bloom spreads, drawn
// into half target 0 from the frame copy. Each channel's part above 0.7,
// scaled back to 0..1: a white pixel gives white, anything at or below
// 0.7 gives black.
//   pixel c0   zero (unused)
//   stage 0    the frame copy (full size; each half-size pixel reads the
//              2 x 2 pixels under it through the linear filter)
//@pixel
uniform sampler2D s0;
void main()
{
    const float threshold = 0.7;
    vec3 colour = texture(s0, in_TexCoord0.xy).rgb;
    out_Color = vec4(max(colour - threshold, 0.0) / (1.0 - threshold), 1.0);
}
