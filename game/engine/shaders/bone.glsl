// bone (slot 26, both parts): one flat colour, for line lists, markers and
// the editor's selection highlight over geometry drawn with other vertex
// shaders.
//   vertex c0-c3      world (or object) x view x projection (transposed)
//   pixel c0          the colour, alpha included
//@vertex
void main()
{
    mat4 transform = mat4(vc[0], vc[1], vc[2], vc[3]);
    gl_Position = vec4(in_Position.xyz, 1.0) * transform;
}

//@pixel
void main()
{
    out_Color = pc[0];
}
