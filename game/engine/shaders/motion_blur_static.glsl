// motion_blur_static (vertex and pixel slot 81): the camera blur, drawn as
// one clip-space quad over the back buffer from the frame copy. Each pixel
// is smeared along the line its view direction moved on the screen since
// the previous frame: the direction through the pixel, turned back by the
// change of view, projected with the previous frame's view. Every pixel is
// taken as far away (the early-depth target is not written in a game
// frame): turning the camera smears the frame, moving it does not.
//   vertex c68-c71   the projection (transposed; its x and y scales)
//   vertex c86-c89   inverse(previous view) x view (transposed)
//   vertex c154.x    the frame's elapsed seconds: the smear is the motion
//                    over 1/60 s, at most twice the frame's, and none at 0
//   stage 0          the frame copy (clamped, linear)
//   stage 1          the early-depth target (not read)
//@common
float BlurScale(float elapsed)
{
    const float shutterSeconds = 1.0 / 60.0;
    return elapsed > 0.0 ? min(shutterSeconds / elapsed, 2.0) : 0.0;
}

//@vertex
void main()
{
    gl_Position = vec4(in_Position.xy, 0.5, 1.0);
    float xs = vc[68].x, ys = vc[69].y;
    // The corner in the previous frame's clip space (x, y, w); without a
    // projection it stays where it is.
    vec3 before = vec3(in_Position.xy, 1.0);
    if (xs != 0.0 && ys != 0.0)
    {
        vec3 direction = vec3(in_Position.x / xs, in_Position.y / ys, 1.0);
        vec3 turned = mat3(mat4(vc[86], vc[87], vc[88], vc[89])) * direction;
        before = vec3(turned.x * xs, turned.y * ys, turned.z);
    }
    out_TexCoord0 = vec4(before, 0.0);
    out_TexCoord1 = vec4(in_Position.xy, BlurScale(vc[154].x), 0.0);
}

//@pixel
uniform sampler2D s0;
#include "smear.glsl"

void main()
{
    vec2 uv = gl_FragCoord.xy / vec2(textureSize(s0, 0));
    vec2 motion = vec2(0.0);
    // A direction that was behind the previous view has no place on it.
    if (in_TexCoord0.z > 1e-3)
        motion = (in_TexCoord1.xy - in_TexCoord0.xy / in_TexCoord0.z) * vec2(0.5, -0.5) * in_TexCoord1.z;
    out_Color = Smear(uv, motion);
}
