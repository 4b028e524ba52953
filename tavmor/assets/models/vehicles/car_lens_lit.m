// The brake lights' lenses, lit.
surfaceprop	metal
texture	0	"models/vehicles/car_lens_lit.tga"
