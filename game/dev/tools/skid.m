// Skid marks: dark rubber laid over the ground in the transparent phase,
// with the simple shaders (pixel and brush vertex slot 44).
texture	0	"dev/tools/skid.tga"
transparent	true
blend	alpha
twosided	true
shader	44	-1	44
