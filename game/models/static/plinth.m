// The plinth: green stone.
surfaceprop	concrete
texture	0	"models/static/plinth.tga"
