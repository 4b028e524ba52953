// bone (slot 26, both parts): one flat colour. The pixel part draws the
// axis marker, the line lists and the editor's selection overlay; the
// vertex part places a skinned model's vertices like ambient.
//   pixel c0          the colour, alpha included
//   vertex c4-c67     bone palette: bone i's rows 0-2 of (world x skinning)
//                     in c(4 + 4i) to c(6 + 4i)
//   vertex c163-c166  view x projection (transposed)
//@vertex
vec3 Skin(vec4 p)
{
    vec3 sum = vec3(0.0);
    for (int k = 0; k < 4; ++k)
    {
        float weight = in_BlendWeight[k];
        if (weight == 0.0)
            continue;
        int n = 4 + 4 * int(in_BlendIndices[k] + 0.5);
        sum += weight * vec3(dot(p, vc[n]), dot(p, vc[n + 1]), dot(p, vc[n + 2]));
    }
    return sum;
}

void main()
{
    mat4 viewProjection = mat4(vc[163], vc[164], vc[165], vc[166]);
    gl_Position = vec4(Skin(vec4(in_Position.xyz, 1.0)), 1.0) * viewProjection;
}

//@pixel
void main()
{
    out_Color = pc[0];
}
