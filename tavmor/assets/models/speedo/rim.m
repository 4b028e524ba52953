// The speedometer's rim and the gear's panel.
surfaceprop	default
texture	0	"models/speedo/rim.tga"
