// static_depth_trans (slot 58, both parts): alpha-tested static models
// into a face of a light's distance cube: the texels of the base texture
// whose alpha is below one half cast nothing. The pixel part also serves
// the brush variant (vertex slot 59).
//   vertex c4-c67     bone palette (see static_depth)
//   vertex c68-c75    the light's projection and the face's view (transposed)
//   pixel c26         the light's position
//   stage 0           the material's base texture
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
}

//@pixel
uniform sampler2D s0;
void main()
{
    if (texture(s0, in_TexCoord0.xy).a < 0.5)
        discard;
    out_Color = vec4(length(in_TexCoord1.xyz - pc[26].xyz), 0.0, 0.0, 1.0);
}
