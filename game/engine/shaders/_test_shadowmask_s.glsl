// _test_shadowmask_s (vertex slot 17): world brushes and strips
// (world-space vertices) for the pixel part of _test_shadowmask, with the
// same outputs as its vertex part.
//   vertex c76-c79    small sun-shadow matrix x its texel bias (transposed)
//   vertex c81        the sun's direction
//   vertex c155.x     one small-map texel along the sun, in map depth
//   vertex c163-c166  view x projection (transposed)
//   vertex c196-c199  large sun-shadow matrix x its texel bias (transposed)
//@vertex
#include "sun_coordinates.glsl"

void main()
{
    vec3 world = in_Position.xyz;
    gl_Position = vec4(world, 1.0) * mat4(vc[163], vc[164], vc[165], vc[166]);
    out_TexCoord0 = in_TexCoord0;
    out_TexCoord1 = vec4(world, 1.0);
    out_TexCoord2 = vec4(in_Normal.xyz, 0.0);
    out_TexCoord3 = SunCoordinates(world, in_Normal.xyz, 76, 1.0);
    out_TexCoord4 = SunCoordinates(world, in_Normal.xyz, 196, 500.0 / 60.0);
    out_Color0 = in_Color0;
}
