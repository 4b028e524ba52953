// lit_transparent: the own shader file of transparent model materials
// ("shaderfile lit_transparent"): skinned like "ambient", lit by the
// object's lights.
//   vertex c4-c67     bone palette (see ambient)
//   vertex c68-c75    projection and view (transposed)
//   pixel c16         ambient colour
//   pixel c23-c25     the lights' colours, radius in w
//   pixel c26-c28     the lights' positions
//   pixel i0.x        the number of lights (0-3)
//   stage 0           the base texture; its alpha is the coverage
// The ambient register gives half the base colour; a light adds its colour
// over the squared distance (a colour of 3 lights fully at 1 unit, 3/256 of
// that at 16), and nothing beyond its radius.
//@vertex
#include "skin.glsl"

void main()
{
    mat4 projection = mat4(vc[68], vc[69], vc[70], vc[71]);
    mat4 view = mat4(vc[72], vc[73], vc[74], vc[75]);
    vec3 world = Skin(vec4(in_Position.xyz, 1.0));
    gl_Position = vec4(world, 1.0) * view * projection;
    out_TexCoord0 = in_TexCoord0;
    out_TexCoord1 = vec4(world, 1.0);
    out_Color0 = in_Color0;
}

//@pixel
uniform sampler2D s0;
void main()
{
    vec4 base = texture(s0, in_TexCoord0.xy) * in_Color0;
    vec3 light = 0.5 * pc[16].rgb;
    int count = clamp(pi[0].x, 0, 3);
    for (int k = 0; k < count; ++k)
    {
        vec4 colour = pc[23 + k];
        vec3 to = pc[26 + k].xyz - in_TexCoord1.xyz;
        float squared = max(dot(to, to), 1.0);
        if (squared < colour.w * colour.w)
            light += colour.rgb / (3.0 * squared);
    }
    out_Color = vec4(base.rgb * light, base.a);
}
