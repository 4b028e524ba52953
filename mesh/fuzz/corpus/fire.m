// an animated, additive, two-sided material
texture 0 dev/fire1.dds
frame 0 dev/fire1.dds
frame 0 dev/fire2.dds
frame 0 "dev/fire 3.dds"
fps 24
transparent true
blend additive
twosided true
shaderfile particles
