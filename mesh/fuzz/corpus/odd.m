texture 99 x
texture "0" y
frame 1
shader 1 2 3 4 5
fps -1
alphatest 300
blend
framecopy -7
{ nested { texture 0 inside } }
surfaceprop "a \"quoted\" name"
