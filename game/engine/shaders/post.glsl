// post: the pixel shader the overlay sets for the head-up-display models
// (with the ambient vertex shader); a HUD material without a pixel shader
// of its own draws with it. Its base texture on stage 0, as it stands:
// colour and alpha, which the HUD target blends by.
//@pixel
uniform sampler2D s0;
void main()
{
    out_Color = texture(s0, in_TexCoord0.xy);
}
