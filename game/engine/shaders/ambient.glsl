// ambient (vertex slot 1): models in the default frame and head-up models.
// Skinned through the mesh's bone palette, then through the view and the
// projection (so a pass may put head-up models in view space by setting
// the view to identity, or give a model a projection of its own).
//   vertex c4-c67     bone palette: bone i's rows 0-2 of (world x skinning)
//                     in c(4 + 4i) to c(6 + 4i)
//   vertex c68-c71    projection (transposed)
//   vertex c72-c75    view (transposed)
// Outputs the texture coordinates and the instance's vertex colour.
//@vertex
#include "skin.glsl"

void main()
{
    mat4 projection = mat4(vc[68], vc[69], vc[70], vc[71]);
    mat4 view = mat4(vc[72], vc[73], vc[74], vc[75]);
    vec3 world = Skin(vec4(in_Position.xyz, 1.0));
    gl_Position = vec4(world, 1.0) * view * projection;
    out_TexCoord0 = in_TexCoord0;
    out_Color0 = in_Color0;
}
