// The test map's floor.
surfaceprop	concrete
texture	0	"dev/floor.tga"
