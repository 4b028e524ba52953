surfaceprop	wood
texture	0	"models/props/barrel.tga"
