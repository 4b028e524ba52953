// The error model's material.
surfaceprop	default
texture	0	"engine/tools/error.tga"
