// terrain_small (slot 20, both parts): heightmap patches in the default
// frame. Patch vertices are in the terrain's own frame.
//   vertex c4-c7      the terrain matrix (rows: rotation row i with the
//                     origin's component i; then 0 0 0 1)
//   vertex c8.x       the terrain's side (points per side x spacing): the
//                     splat mask spans the whole terrain once
//   vertex c163-c166  view x projection (transposed)
//   stage 0           the splat mask (r, g, b weigh the three layers)
//   stages 1-3        the detail layers, repeated by the vertices' own
//                     texture coordinates
//@vertex
void main()
{
    vec4 local = vec4(in_Position.xyz, 1.0);
    vec3 world = vec3(dot(vc[4], local), dot(vc[5], local), dot(vc[6], local));
    mat4 viewProjection = mat4(vc[163], vc[164], vc[165], vc[166]);
    gl_Position = vec4(world, 1.0) * viewProjection;
    out_TexCoord0 = vec4(in_Position.xz / max(vc[8].x, 1e-6), 0.0, 1.0);
    out_TexCoord1 = in_TexCoord0;
}

//@pixel
uniform sampler2D s0;
uniform sampler2D s1;
uniform sampler2D s2;
uniform sampler2D s3;
void main()
{
    vec3 weights = texture(s0, in_TexCoord0.xy).rgb;
    vec2 detail = in_TexCoord1.xy;
    vec3 colour = weights.r * texture(s1, detail).rgb + weights.g * texture(s2, detail).rgb +
                  weights.b * texture(s3, detail).rgb;
    out_Color = vec4(colour, 1.0);
}
