// cubemap (slot 11, both parts): models into the environment cube. Its
// pixel part also draws the world brushes (placed by cubemap_s): the base
// texture times the vertex colour, lit by cube_light.glsl.
//   vertex c4-c67     bone palette (skin.glsl)
//   and the registers of cube_vertex.glsl and cube_light.glsl
//   stage 0           the base texture
//   stage 8           the large sun shadow map
//@vertex
#include "skin.glsl"

#include "cube_vertex.glsl"

void main()
{
    CubeOutputs(Skin(vec4(in_Position.xyz, 1.0)), Skin(vec4(in_Normal.xyz, 0.0)));
}

//@pixel
uniform sampler2D s0;
uniform sampler2D s8;

#include "cube_light.glsl"

void main()
{
    vec4 base = texture(s0, in_TexCoord0.xy) * in_Color0;
    vec3 world = in_TexCoord1.xyz;
    vec3 normal = normalize(in_TexCoord2.xyz);
    out_Color = vec4(base.rgb * (CubeSunLight(normal) + CubePointLight(world, normal)), base.a);
}
