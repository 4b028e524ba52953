// Glass: transparent, lit by the object's lights.
surfaceprop	wood
texture	0	"models/props/glass.tga"
transparent	true
blend	alpha
shaderfile	lit_transparent
