// The speedometer's marks.
surfaceprop	default
texture	0	"models/speedo/tick.tga"
