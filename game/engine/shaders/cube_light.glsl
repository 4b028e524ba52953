// The light of the environment cube's faces (included by the pixel parts
// of the cube-map shaders): the map's ambient, the sun through the large
// sun map only, and the object's one cube-map light without shadows.
//   pixel c16, c17    the map's ambient and the sun's colour
//   pixel c21.x       the large map's texel size (texture space)
//   pixel c23, c26    the light's colour (range in w) and position
//   pixel c30         the sun's direction
//   stage 8           the large sun shadow map (sampler s8, which the
//                     including shader declares)
// The sun-map coordinates come in texture coordinate 3.
#include "sun_map.glsl"

vec3 CubeSunLight(vec3 normal)
{
    float share = SunMap(s8, in_TexCoord3, vec2(1.0 / pc[21].x));
    if (share < 0.0)
        share = 1.0;
    return pc[16].rgb + pc[17].rgb * max(dot(normal, -pc[30].xyz), 0.0) * share;
}

// As a light of the scene: its colour over three times the squared
// distance (at least one unit), turned by the surface, nothing beyond its
// range.
vec3 CubePointLight(vec3 world, vec3 normal)
{
    vec4 colour = pc[23];
    vec3 to = pc[26].xyz - world;
    float squared = dot(to, to);
    if (squared >= colour.w * colour.w || squared <= 0.0)
        return vec3(0.0);
    float turned = max(dot(normal, to * inversesqrt(squared)), 0.0);
    return colour.rgb * (turned / (3.0 * max(squared, 1.0)));
}
