// A tyre: dark rubber with tread blocks, so that its turning shows.
surfaceprop	default
texture	0	"models/wheels/tyre.tga"
