surfaceprop glass
texture 0 dev/glass.dds
transparent 1
blend alpha
alphatest 64
framecopy 5
shader 39 39 -1
