// The fence's weathered wood.
surfaceprop	wood
texture	0	"models/props/fence_wood.tga"
