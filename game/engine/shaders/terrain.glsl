// terrain (slot 19, both parts): heightmap patches in the scene pass, lit
// by the map's ambient and the sun with its shadow maps. Patch vertices
// are in the terrain's own frame.
//   vertex c4-c7      the terrain matrix (rows: rotation row i with the
//                     origin's component i; then 0 0 0 1)
//   vertex c8.x       the terrain's side (points per side x spacing): the
//                     splat mask spans the whole terrain once
//   vertex c76-c79    small sun-shadow matrix x its texel bias (transposed)
//   vertex c81        the sun's direction
//   vertex c155.x     one small-map texel along the sun, in map depth
//   vertex c163-c166  view x projection (transposed)
//   vertex c196-c199  large sun-shadow matrix x its texel bias (transposed)
//   pixel c16, c17    ambient and sun colour; pixel c30 the sun's direction
//   pixel c21         small-map texel (x, y), large-map texel (y)
//   stage 0           the splat mask (r, g, b weigh the three layers)
//   stages 1-3        the detail layers, repeated by the vertices' own
//                     texture coordinates
//   stages 8, 9       the large and small sun shadow maps
//@vertex
#include "sun_coordinates.glsl"

void main()
{
    vec4 local = vec4(in_Position.xyz, 1.0);
    vec3 world = vec3(dot(vc[4], local), dot(vc[5], local), dot(vc[6], local));
    vec3 normal = vec3(dot(vc[4].xyz, in_Normal.xyz), dot(vc[5].xyz, in_Normal.xyz), dot(vc[6].xyz, in_Normal.xyz));
    gl_Position = vec4(world, 1.0) * mat4(vc[163], vc[164], vc[165], vc[166]);
    out_TexCoord0 = vec4(in_Position.xz / max(vc[8].x, 1e-6), 0.0, 1.0);
    out_TexCoord1 = in_TexCoord0;
    out_TexCoord2 = vec4(normal, 0.0);
    out_TexCoord3 = SunCoordinates(world, normal, 76, 1.0);
    out_TexCoord4 = SunCoordinates(world, normal, 196, 500.0 / 60.0);
}

//@pixel
uniform sampler2D s0;
uniform sampler2D s1;
uniform sampler2D s2;
uniform sampler2D s3;
uniform sampler2D s8;
uniform sampler2D s9;

#include "sun_light.glsl"

void main()
{
    vec3 weights = texture(s0, in_TexCoord0.xy).rgb;
    vec2 detail = in_TexCoord1.xy;
    vec3 colour = weights.r * texture(s1, detail).rgb + weights.g * texture(s2, detail).rgb +
                  weights.b * texture(s3, detail).rgb;
    vec3 normal = normalize(in_TexCoord2.xyz);
    vec3 light = pc[16].rgb + pc[17].rgb * max(dot(normal, -pc[30].xyz), 0.0) * SunLight();
    out_Color = vec4(colour * light, 1.0);
}
