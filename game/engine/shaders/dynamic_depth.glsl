// dynamic_depth (slot 61, both parts): sun-shadow casters of the model
// lists into a sun shadow map (R32F, cleared to 1.0). The pixel part also
// serves the brush and patch variant (vertex slot 62).
//   vertex c4-c67     bone palette: bone i's rows 0-2 of (world x skinning)
//                     in c(4 + 4i) to c(6 + 4i)
//   vertex c82-c85    the sun's view x orthographic projection (transposed)
// A texel holds the caster's depth along the sun as the projection gives
// it: 0 at the near plane, 1 at the far plane.
//@vertex
#include "skin.glsl"

void main()
{
    mat4 sun = mat4(vc[82], vc[83], vc[84], vc[85]);
    gl_Position = vec4(Skin(vec4(in_Position.xyz, 1.0)), 1.0) * sun;
}

//@pixel
void main()
{
    out_Color = vec4(gl_FragCoord.z, 0.0, 0.0, 1.0);
}
