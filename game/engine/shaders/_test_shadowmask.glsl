// _test_shadowmask (slot 16, both parts): the lit material of the scene
// pass. Its pixel part lights every opaque brush range, strip and model
// whose material names no shader of its own (and those that name slot
// 16): the map's ambient, the sun with the shadows of both sun maps, and
// up to three point or spot lights with the shadows of their distance
// cubes. Its vertex part places skinned models; _test_shadowmask_s places
// world brushes with the same outputs.
//   vertex c4-c67     bone palette: bone i's rows 0-2 of (world x skinning)
//                     in c(4 + 4i) to c(6 + 4i)
//   vertex c68-c75    projection and view (transposed)
//   vertex c76-c79    small sun-shadow matrix x its texel bias (transposed)
//   vertex c81        the sun's direction (from the sun into the world)
//   vertex c155.x     one small-map texel along the sun, in map depth
//   vertex c196-c199  large sun-shadow matrix x its texel bias (transposed)
//   pixel c16, c17    the map's ambient and the sun's colour
//   pixel c21         x: the small map's texel width, y: its texel height
//                     and the large map's texel size (texture space)
//   pixel c30         the sun's direction
//   pixel c(23 + k)   light k's colour, its range in w
//   pixel c(26 + k)   light k's position
//   pixel b(3 + k)    light k has a distance cube on stage 10 + k and its
//                     light matrix rows in c(3 + 3k) to c(5 + 3k): a spot
//                     light's axis in row 2, its cone scale and bias in
//                     the w of rows 0 and 1 (a scale of 0: no cone)
//   pixel i0.x        the number of lights (0-3)
//   stage 0           the base texture (times the vertex colour)
//   stages 8, 9       the large and the small sun shadow map
//   stages 10-12      the lights' distance cubes
// A light adds its colour over three times the squared distance (at least
// one unit), turned by the surface, and nothing beyond its range.
//@vertex
#include "skin.glsl"

#include "sun_coordinates.glsl"

void main()
{
    mat4 projection = mat4(vc[68], vc[69], vc[70], vc[71]);
    mat4 view = mat4(vc[72], vc[73], vc[74], vc[75]);
    vec3 world = Skin(vec4(in_Position.xyz, 1.0));
    vec3 normal = Skin(vec4(in_Normal.xyz, 0.0));
    gl_Position = vec4(world, 1.0) * view * projection;
    out_TexCoord0 = in_TexCoord0;
    out_TexCoord1 = vec4(world, 1.0);
    out_TexCoord2 = vec4(normal, 0.0);
    // A large-map texel (500 / 2048 units) is 500 / 60 small-map texels.
    out_TexCoord3 = SunCoordinates(world, normal, 76, 1.0);
    out_TexCoord4 = SunCoordinates(world, normal, 196, 500.0 / 60.0);
    out_Color0 = in_Color0;
}

//@pixel
uniform sampler2D s0;
uniform sampler2D s8;
uniform sampler2D s9;
uniform samplerCube s10;
uniform samplerCube s11;
uniform samplerCube s12;

#include "sun_light.glsl"

vec3 PointLight(int k, samplerCube cube, vec3 world, vec3 normal)
{
    vec4 colour = pc[23 + k];
    vec3 to = pc[26 + k].xyz - world;
    float squared = dot(to, to);
    if (squared >= colour.w * colour.w)
        return vec3(0.0);
    float distance = sqrt(squared);
    vec3 away = distance > 0.0 ? -to / distance : vec3(0.0, -1.0, 0.0);
    float turned = max(dot(normal, -away), 0.0);
    float share = 1.0;
    if (pb[3 + k])
    {
        vec4 row0 = pc[3 + 3 * k], row1 = pc[4 + 3 * k], row2 = pc[5 + 3 * k];
        if (row0.w != 0.0)
            share = clamp(row0.w * dot(row2.xyz, away) + row1.w, 0.0, 1.0);
        // The cube holds the distance of the nearest surface in each
        // direction; a point farther than that (beyond a bias of a few
        // cube texels) is behind it.
        if (distance - (0.05 + 0.02 * distance) > texture(cube, away).r)
            share = 0.0;
    }
    return colour.rgb * (turned * share / (3.0 * max(squared, 1.0)));
}

void main()
{
    vec4 base = texture(s0, in_TexCoord0.xy) * in_Color0;
    vec3 world = in_TexCoord1.xyz;
    vec3 normal = normalize(in_TexCoord2.xyz);
    vec3 light = pc[16].rgb + pc[17].rgb * max(dot(normal, -pc[30].xyz), 0.0) * SunLight();
    int count = clamp(pi[0].x, 0, 3);
    if (count > 0)
        light += PointLight(0, s10, world, normal);
    if (count > 1)
        light += PointLight(1, s11, world, normal);
    if (count > 2)
        light += PointLight(2, s12, world, normal);
    out_Color = vec4(base.rgb * light, base.a);
}
