// sun_disc (slot 40, both parts): the sun's disc and glow over the sky,
// blended with source alpha. The scene pass draws it on a pre-transformed
// screen quad (u, v from 0 to 1 across the screen), for which no vertex
// shader runs; the vertex part serves a quad given in clip space.
//   pixel c200        the sun's screen position (x * aspect, y) in texture
//                     space, its clip depth and w
//   pixel c201.x      the aspect (width - 0.5) / (height - 0.5)
//   pixel c17         the map's light colour
// The disc is 0.06 of the screen height across with a soft edge; the glow
// falls to nothing at 0.3.
//@vertex
void main()
{
    gl_Position = vec4(in_Position.xyz, 1.0);
    out_TexCoord0 = in_TexCoord0;
}

//@pixel
void main()
{
    vec2 here = vec2(in_TexCoord0.x * pc[201].x, in_TexCoord0.y);
    float distance = length(here - pc[200].xy);
    float disc = 1.0 - smoothstep(0.025, 0.035, distance);
    float glow = 0.35 * pow(max(1.0 - distance / 0.3, 0.0), 3.0);
    vec3 colour = min(pc[17].rgb * 1.5, vec3(1.0));
    out_Color = vec4(mix(colour, vec3(1.0), disc), clamp(disc + glow, 0.0, 1.0));
}
