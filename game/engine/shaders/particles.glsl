// particles: the own shader file of particle materials ("shaderfile
// particles"): one camera-facing quad per draw, a soft round grey puff
// that fades with the particle's age.
//   vertex c68-c71    projection (transposed)
//   vertex c200       the particle's centre in eye space, w 1
//   vertex c201-c202  the billboard's right and up axes in eye space
//   vertex c203.x     the particle's size (the quad's edge)
//   vertex c224-c227  the camera's world transform (transposed)
//   pixel c200.x      what remains of the particle's life (1 at birth, 0 at
//                     its end): the puff's opacity
// The quad's corners are (+-0.5, +-0.5) in position, uv 0..1 across it.
//@vertex
void main()
{
    mat4 projection = mat4(vc[68], vc[69], vc[70], vc[71]);
    vec3 eye = vc[200].xyz + (in_Position.x * vc[201].xyz + in_Position.y * vc[202].xyz) * vc[203].x;
    gl_Position = vec4(eye, 1.0) * projection;
    out_TexCoord0 = in_TexCoord0;
}

//@pixel
void main()
{
    vec2 c = in_TexCoord0.xy * 2.0 - 1.0;
    float puff = clamp(1.0 - dot(c, c), 0.0, 1.0);
    out_Color = vec4(0.75, 0.75, 0.75, puff * clamp(pc[200].x, 0.0, 1.0));
}
