// Tyre tracks on grass: crushed grass over the ground in the transparent
// phase, with the simple shaders.
texture	0	"dev/tools/track_grass.tga"
transparent	true
blend	alpha
twosided	true
shader	44	-1	44
