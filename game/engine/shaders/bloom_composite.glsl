// bloom_composite (pixel slot 51): the frame without HDR finished with its
// bloom, drawn over the back buffer: the frame copy plus the blurred
// bright pass (which is black wherever nothing bright is near).
//   stage 0   the frame copy (full size, read texel for texel whatever
//             stage 0's filter)
//   stage 1   the blurred bright pass (half size, linear filter)
//@pixel
uniform sampler2D s0;
uniform sampler2D s1;
void main()
{
    vec4 frame = texelFetch(s0, ivec2(gl_FragCoord.xy), 0);
    out_Color = vec4(frame.rgb + texture(s1, in_TexCoord0.xy).rgb, frame.a);
}
