// static_depth (slot 56, both parts): static models into a face of a
// light's distance cube (R32F). The pixel part also serves the brush
// variant (vertex slot 57).
//   vertex c4-c67     bone palette: bone i's rows 0-2 of (world x skinning)
//                     in c(4 + 4i) to c(6 + 4i)
//   vertex c68-c71    the light's 90-degree projection (transposed)
//   vertex c72-c75    the face's view from the light (transposed)
//   pixel c26         the light's position
// A texel holds the distance from the light to the nearest surface in its
// direction, in world units.
//@vertex
#include "skin.glsl"

void main()
{
    mat4 projection = mat4(vc[68], vc[69], vc[70], vc[71]);
    mat4 view = mat4(vc[72], vc[73], vc[74], vc[75]);
    vec3 world = Skin(vec4(in_Position.xyz, 1.0));
    gl_Position = vec4(world, 1.0) * view * projection;
    out_TexCoord1 = vec4(world, 1.0);
}

//@pixel
void main()
{
    out_Color = vec4(length(in_TexCoord1.xyz - pc[26].xyz), 0.0, 0.0, 1.0);
}
