// The test map's water surface: drawn in the transparent phase with the
// simple shaders (pixel and brush vertex slot 44).
surfaceprop	water
texture	0	"dev/water.tga"
transparent	true
blend	alpha
shader	44	-1	44
