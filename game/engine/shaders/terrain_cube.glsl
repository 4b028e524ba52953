// terrain_cube (slot 21, both parts): heightmap patches into the
// environment cube: the splat of terrain.glsl lit by the map's ambient and
// the sun through the large sun map.
//   vertex c4-c7, c8.x  the terrain matrix and side (terrain.glsl)
//   and the registers of cube_vertex.glsl and cube_light.glsl
//   stage 0           the splat mask; stages 1-3 the detail layers
//   stage 8           the large sun shadow map
//@vertex
#include "sun_coordinates.glsl"

void main()
{
    vec4 local = vec4(in_Position.xyz, 1.0);
    vec3 world = vec3(dot(vc[4], local), dot(vc[5], local), dot(vc[6], local));
    vec3 normal = vec3(dot(vc[4].xyz, in_Normal.xyz), dot(vc[5].xyz, in_Normal.xyz), dot(vc[6].xyz, in_Normal.xyz));
    gl_Position = vec4(world, 1.0) * mat4(vc[72], vc[73], vc[74], vc[75]) * mat4(vc[68], vc[69], vc[70], vc[71]);
    out_TexCoord0 = vec4(in_Position.xz / max(vc[8].x, 1e-6), 0.0, 1.0);
    out_TexCoord1 = in_TexCoord0;
    out_TexCoord2 = vec4(normal, 0.0);
    out_TexCoord3 = SunCoordinates(world, normal, 76, 1.0);
}

//@pixel
uniform sampler2D s0;
uniform sampler2D s1;
uniform sampler2D s2;
uniform sampler2D s3;
uniform sampler2D s8;

#include "cube_light.glsl"

void main()
{
    vec3 weights = texture(s0, in_TexCoord0.xy).rgb;
    vec2 detail = in_TexCoord1.xy;
    vec3 colour = weights.r * texture(s1, detail).rgb + weights.g * texture(s2, detail).rgb +
                  weights.b * texture(s3, detail).rgb;
    out_Color = vec4(colour * CubeSunLight(normalize(in_TexCoord2.xyz)), 1.0);
}
