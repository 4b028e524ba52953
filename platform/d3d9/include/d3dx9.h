// D3DX 9 as this system uses it: maths, textures, fonts and shader compilation.
#pragma once

#include "d3d9.h"
#include "d3dx9core.h"
#include "d3dx9math.h"
#include "d3dx9shader.h"
#include "d3dx9tex.h"
