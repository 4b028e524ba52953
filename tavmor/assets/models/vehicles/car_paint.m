// The car's paint: blue.
surfaceprop	metal
texture	0	"models/vehicles/car_paint.tga"
