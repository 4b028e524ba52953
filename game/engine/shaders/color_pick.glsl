// color_pick (pixel slot 1): the editor's pick pass. Writes the object's
// pick value into the red channel of the R32F pick target.
//   pixel c0.x        the pick value (a whole number; 0 is no object)
//@pixel
void main()
{
    out_Color = vec4(pc[0].x, 0.0, 0.0, 1.0);
}
