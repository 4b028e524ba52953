// A wooden crate: boards with a dark frame.
surfaceprop	wood
texture	0	"models/items/crate.tga"
