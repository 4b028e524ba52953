// Tyre tracks on dirt: darker earth over the ground in the transparent
// phase, with the simple shaders.
texture	0	"dev/tools/track_dirt.tga"
transparent	true
blend	alpha
twosided	true
shader	44	-1	44
