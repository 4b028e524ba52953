// The car's headlamps: pale yellow.
surfaceprop	metal
texture	0	"models/vehicles/car_lamp.tga"
