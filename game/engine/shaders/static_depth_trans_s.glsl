// static_depth_trans_s (vertex slot 59): alpha-tested world brushes into a
// face of a light's distance cube, with the pixel part of
// static_depth_trans.
//   vertex c68-c75    the light's projection and the face's view (transposed)
//@vertex
void main()
{
    mat4 projection = mat4(vc[68], vc[69], vc[70], vc[71]);
    mat4 view = mat4(vc[72], vc[73], vc[74], vc[75]);
    gl_Position = vec4(in_Position.xyz, 1.0) * view * projection;
    out_TexCoord0 = in_TexCoord0;
    out_TexCoord1 = vec4(in_Position.xyz, 1.0);
}
