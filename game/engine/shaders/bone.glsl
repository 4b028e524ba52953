// bone (slot 26, both parts): one flat colour. The pixel part draws the
// axis marker, the line lists and the editor's selection overlay; the
// vertex part places a skinned model's vertices like ambient.
//   pixel c0          the colour, alpha included
//   vertex c4-c67     bone palette: bone i's rows 0-2 of (world x skinning)
//                     in c(4 + 4i) to c(6 + 4i)
//   vertex c163-c166  view x projection (transposed)
//@vertex
#include "skin.glsl"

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
