// SunCoordinates (included by the vertex parts of the sun-lit shaders): a
// point's place in a sun shadow map, its depth pushed back by the slope of
// the surface against the sun.
//   vertex c76-c79    small sun-shadow matrix x its texel bias (transposed)
//   vertex c81        the sun's direction
//   vertex c155.x     one small-map texel along the sun, in map depth
//   vertex c196-c199  large sun-shadow matrix x its texel bias (transposed)
vec4 SunCoordinates(vec3 world, vec3 normal, int first, float texels)
{
    vec4 coordinates = vec4(world, 1.0) * mat4(vc[first], vc[first + 1], vc[first + 2], vc[first + 3]);
    float facing = clamp(dot(normalize(normal), -vc[81].xyz), 0.05, 1.0);
    float slope = min(sqrt(1.0 - facing * facing) / facing, 8.0);
    coordinates.z -= vc[155].x * texels * (1.5 + 2.0 * slope);
    return coordinates;
}
