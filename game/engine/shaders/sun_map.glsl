// SunMap (included by the sun-lit pixel parts, through sun_light.glsl or
// cube_light.glsl): the sunlight that reaches a point through one sun
// shadow map.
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
