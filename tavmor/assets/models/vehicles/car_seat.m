// The car's seats: brown leather.
surfaceprop	default
texture	0	"models/vehicles/car_seat.tga"
