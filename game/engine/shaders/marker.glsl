// marker (vertex slot 75): bare positions through one matrix, for the line
// lists, the editor's axis marker and the pick pass's lines.
//   vertex c0-c3      world (or object) x view x projection (transposed)
//@vertex
void main()
{
    mat4 transform = mat4(vc[0], vc[1], vc[2], vc[3]);
    gl_Position = vec4(in_Position.xyz, 1.0) * transform;
}
