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
vec4 SunCoordinates(vec3 world, vec3 normal, int first, float texels)
{
    vec4 coordinates = vec4(world, 1.0) * mat4(vc[first], vc[first + 1], vc[first + 2], vc[first + 3]);
    float facing = clamp(dot(normalize(normal), -vc[81].xyz), 0.05, 1.0);
    float slope = min(sqrt(1.0 - facing * facing) / facing, 8.0);
    coordinates.z -= vc[155].x * texels * (1.5 + 2.0 * slope);
    return coordinates;
}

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

// 1 where the point is lit through a sun map of `size` texels, 0 in the
// shadow, between the two across a texel; -1 outside the map.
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

// The small map where it reaches, else the large one, else unshadowed.
float SunLight()
{
    float small = SunMap(s9, in_TexCoord3, vec2(1.0 / pc[21].x, 1.0 / pc[21].y));
    if (small >= 0.0)
        return small;
    float large = SunMap(s8, in_TexCoord4, vec2(1.0 / pc[21].y));
    return large >= 0.0 ? large : 1.0;
}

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
