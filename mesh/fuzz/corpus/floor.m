// an opaque, lit brush material
surfaceprop	concrete
texture	0	"dev/floor.dds"
texture	1	"dev/floor_normal.dds"
shader	16	16	17
tangents	true
