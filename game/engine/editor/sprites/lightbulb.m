// The editor's point-light icon (a camera-facing quad).
surfaceprop	default
texture	0	"engine/editor/sprites/lightbulb.tga"
