// blurh (pixel slot 45): the bloom's blur along u, one of the separable
// blur's two halves (blurv is the other), drawn over a half or quarter
// target from the other target of its pair.
//   pixel c0-c14   the blur kernel: (offset in texture coordinates, weight,
//                  0, 0) per tap; the weights add up to 1
//   stage 0        the source, border-addressed (black outside)
//@pixel
uniform sampler2D s0;
void main()
{
    vec4 sum = vec4(0.0);
    for (int j = 0; j < 15; ++j)
        sum += pc[j].y * texture(s0, in_TexCoord0.xy + vec2(pc[j].x, 0.0));
    out_Color = sum;
}
