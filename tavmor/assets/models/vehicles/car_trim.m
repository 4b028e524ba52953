// The car's trim, skirts and roll bar: near black.
surfaceprop	metal
texture	0	"models/vehicles/car_trim.tga"
