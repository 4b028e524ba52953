// Shader constants as whole registers. Direct3D reads four floats for each
// register it is given, so the renderer never hands it the address of a
// scalar or of a three-float vector: every upload is built here from four
// explicit values.
#pragma once

#include "d3d9.h"
#include "d3dx9math.h"

class CBaseLight;

void SetVertexRegister(IDirect3DDevice9* device, UINT reg, const D3DXVECTOR4& value);
void SetPixelRegister(IDirect3DDevice9* device, UINT reg, const D3DXVECTOR4& value);
// Four registers from reg: the matrix transposed, so that register reg + j
// holds column j (see the shader convention of the Direct3D 9 layer).
void SetVertexMatrix(IDirect3DDevice9* device, UINT reg, const D3DXMATRIX& m);
void SetPixelMatrix(IDirect3DDevice9* device, UINT reg, const D3DXMATRIX& m);

// A light's colour with its radius in w (the colour black while the light
// is off), and its position with w = 1.
D3DXVECTOR4 LightColourRegister(const CBaseLight& light);
D3DXVECTOR4 LightPositionRegister(const CBaseLight& light);
