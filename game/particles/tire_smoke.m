// The tyre smoke's puffs: soft grey billboards of the particle shader,
// blended over the world in the transparent phase.
transparent	true
blend	alpha
shaderfile	particles
