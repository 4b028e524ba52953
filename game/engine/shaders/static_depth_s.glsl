// static_depth_s (vertex slot 57): world brushes (world-space vertices)
// into a face of a light's distance cube, with the pixel part of
// static_depth.
//   vertex c68-c71    the light's 90-degree projection (transposed)
//   vertex c72-c75    the face's view from the light (transposed)
//@vertex
void main()
{
    mat4 projection = mat4(vc[68], vc[69], vc[70], vc[71]);
    mat4 view = mat4(vc[72], vc[73], vc[74], vc[75]);
    gl_Position = vec4(in_Position.xyz, 1.0) * view * projection;
    out_TexCoord1 = vec4(in_Position.xyz, 1.0);
}
