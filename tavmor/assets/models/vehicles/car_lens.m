// The brake lights' lenses, dark.
surfaceprop	metal
texture	0	"models/vehicles/car_lens.tga"
