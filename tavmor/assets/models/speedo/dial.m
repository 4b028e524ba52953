// The speedometer's face.
surfaceprop	default
texture	0	"models/speedo/dial.tga"
