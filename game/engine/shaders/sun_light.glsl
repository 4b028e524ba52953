// SunLight (included by the pixel parts of the sun-lit shaders): how much
// sunlight reaches a point through the two sun shadow maps.
//   pixel c21         small-map texel (x, y), large-map texel (y)
//   stages 8, 9       the large and small sun shadow maps (samplers s8, s9,
//                     which the including shader declares)
#include "sun_map.glsl"

// The sun's share: the small map where it reaches, else the large one,
// else unshadowed.
float SunLight()
{
    float small = SunMap(s9, in_TexCoord3, vec2(1.0 / pc[21].x, 1.0 / pc[21].y));
    if (small >= 0.0)
        return small;
    float large = SunMap(s8, in_TexCoord4, vec2(1.0 / pc[21].y));
    return large >= 0.0 ? large : 1.0;
}
