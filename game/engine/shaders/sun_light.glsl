// SunMap and SunLight (included by the pixel parts of the sun-lit shaders):
// how much sunlight reaches a point through the two sun shadow maps.
//   pixel c21         small-map texel (x, y), large-map texel (y)
//   stages 8, 9       the large and small sun shadow maps (samplers s8, s9,
//                     which the including shader declares)
// 1 where the point is lit through a sun map of `size` texels, 0 in the
// shadow, between the two across a texel (four texels, weighted by the
// point's place between their centres); -1 outside the map.
float SunMap(sampler2D map, vec4 coordinates, vec2 size)
{
    vec2 at = coordinates.xy * size - 0.5;
    vec2 first = floor(at);
    if (any(lessThan(first, vec2(0.0))) || any(greaterThan(first + 1.0, size - 1.0)) ||
        coordinates.z > 1.0)
        return -1.0;
    vec2 f = at - first;
    ivec2 t = ivec2(first);
    float z = coordinates.z;
    float a = z <= texelFetch(map, t, 0).r ? 1.0 : 0.0;
    float b = z <= texelFetch(map, t + ivec2(1, 0), 0).r ? 1.0 : 0.0;
    float c = z <= texelFetch(map, t + ivec2(0, 1), 0).r ? 1.0 : 0.0;
    float d = z <= texelFetch(map, t + ivec2(1, 1), 0).r ? 1.0 : 0.0;
    return mix(mix(a, b, f.x), mix(c, d, f.x), f.y);
}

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
