// marker (vertex slot 75): bare positions (12-byte vertices) through one
// matrix: the editor's axis marker and the line lists.
//   vertex c0-c3      the whole transform to clip space (transposed)
//@vertex
void main()
{
    gl_Position = vec4(in_Position.xyz, 1.0) * mat4(vc[0], vc[1], vc[2], vc[3]);
}
