// The test map's ramp.
surfaceprop	asphalt
texture	0	"dev/ramp.tga"
