// skybox_n (pixel slot 75): the sky of the environment cube's faces, with
// the vertex part of skybox, which passes each corner's world direction in
// texture coordinate 0.
//   stage 0           the sky cube
//@pixel
uniform samplerCube s0;
void main()
{
    out_Color = vec4(texture(s0, in_TexCoord0.xyz).rgb, 1.0);
}
