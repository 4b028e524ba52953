// dynamic_depth_s (vertex slot 62): world brushes (world-space vertices)
// into a sun shadow map, with the pixel part of dynamic_depth.
//   vertex c82-c85    the sun's view x orthographic projection (transposed)
//@vertex
void main()
{
    mat4 sun = mat4(vc[82], vc[83], vc[84], vc[85]);
    gl_Position = vec4(in_Position.xyz, 1.0) * sun;
}
