// The test map's walls.
surfaceprop	concrete
texture	0	"dev/wall.tga"
