// depth_trans (slot 63, both parts): alpha-tested sun-shadow casters into
// a sun shadow map: the texels of the base texture whose alpha is below
// one half cast nothing. The pixel part also serves the brush variant
// (vertex slot 64).
//   vertex c4-c67     bone palette (see dynamic_depth)
//   vertex c82-c85    the sun's view x orthographic projection (transposed)
//   stage 0           the material's base texture
//@vertex
#include "skin.glsl"

void main()
{
    mat4 sun = mat4(vc[82], vc[83], vc[84], vc[85]);
    gl_Position = vec4(Skin(vec4(in_Position.xyz, 1.0)), 1.0) * sun;
    out_TexCoord0 = in_TexCoord0;
}

//@pixel
uniform sampler2D s0;
void main()
{
    if (texture(s0, in_TexCoord0.xy).a < 0.5)
        discard;
    out_Color = vec4(gl_FragCoord.z, 0.0, 0.0, 1.0);
}
