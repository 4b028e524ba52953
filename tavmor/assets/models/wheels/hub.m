// A wheel's hub: silver with a dark rim.
surfaceprop	metal
texture	0	"models/wheels/hub.tga"
