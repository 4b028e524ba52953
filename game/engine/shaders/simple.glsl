// simple (slot 44, both parts): the default frame's world brushes, and the
// pixel part of its models. Brush vertices are in world space.
//   vertex c163-c166  view x projection (transposed)
//   stage 0           the range's base texture
// The colour is the texture times the vertex colour (white where the
// colour stream is not bound).
//@vertex
void main()
{
    mat4 viewProjection = mat4(vc[163], vc[164], vc[165], vc[166]);
    gl_Position = vec4(in_Position.xyz, 1.0) * viewProjection;
    out_TexCoord0 = in_TexCoord0;
    out_Color0 = in_Color0;
}

//@pixel
uniform sampler2D s0;
void main()
{
    out_Color = texture(s0, in_TexCoord0.xy) * in_Color0;
}
