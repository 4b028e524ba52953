// The speedometer's needle.
surfaceprop	default
texture	0	"models/speedo/needle.tga"
