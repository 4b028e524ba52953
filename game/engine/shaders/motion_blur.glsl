// motion_blur (vertex and pixel slot 80): the object blur. A model that
// asks for it is drawn again over the frame (depth-tested against the
// scene, no depth writes), and each of its pixels shows the frame copy
// smeared along the pixel's motion on the screen since the previous frame.
//   vertex c4-c67     this frame's palette: entry i's rows 0-2 of
//                     (world x skinning) in c(4 + 4i) to c(6 + 4i)
//   vertex c90-c153   the previous frame's palette, the same way
//   vertex c68-c71    the projection; c163-c166 view x projection;
//                     c86-c89 the previous view (all transposed)
//   vertex c154.x     the frame's elapsed seconds: the smear is the motion
//                     over 1/60 s, at most twice the frame's, and none at 0
//   stage 0           the frame copy (clamped, linear)
//@common
float BlurScale(float elapsed)
{
    const float shutterSeconds = 1.0 / 60.0;
    return elapsed > 0.0 ? min(shutterSeconds / elapsed, 2.0) : 0.0;
}

//@vertex
vec3 Skin(vec4 p, int palette)
{
    vec3 sum = vec3(0.0);
    for (int k = 0; k < 4; ++k)
    {
        float weight = in_BlendWeight[k];
        if (weight == 0.0)
            continue;
        int n = palette + 4 * int(in_BlendIndices[k] + 0.5);
        sum += weight * vec3(dot(p, vc[n]), dot(p, vc[n + 1]), dot(p, vc[n + 2]));
    }
    return sum;
}

void main()
{
    vec4 p = vec4(in_Position.xyz, 1.0);
    mat4 viewProjection = mat4(vc[163], vc[164], vc[165], vc[166]);
    mat4 previousView = mat4(vc[86], vc[87], vc[88], vc[89]);
    mat4 projection = mat4(vc[68], vc[69], vc[70], vc[71]);
    vec4 clip = vec4(Skin(p, 4), 1.0) * viewProjection;
    gl_Position = clip;
    out_TexCoord0 = clip;
    out_TexCoord1 = vec4(Skin(p, 90), 1.0) * previousView * projection;
    out_TexCoord2 = vec4(BlurScale(vc[154].x), 0.0, 0.0, 0.0);
}

//@pixel
uniform sampler2D s0;
#include "smear.glsl"

void main()
{
    vec2 uv = gl_FragCoord.xy / vec2(textureSize(s0, 0));
    vec2 motion = vec2(0.0);
    // Where the model was behind the previous view it has no motion to show.
    if (in_TexCoord0.w > 1e-4 && in_TexCoord1.w > 1e-4)
        motion = (in_TexCoord0.xy / in_TexCoord0.w - in_TexCoord1.xy / in_TexCoord1.w) * vec2(0.5, -0.5) *
                 in_TexCoord2.x;
    out_Color = Smear(uv, motion);
}
