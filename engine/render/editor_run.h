// The self-hosted editor run's device choice (editor_run.cpp): the
// presentation parameters that the run's device is made with and the
// process-wide values they settle. CEngine::RunEditor makes its own
// Direct3D object and device with them.
#pragma once

#include "EngineExport.h"
#include "d3d9.h"

// Process lifetime, settled by the editor run: the adapter ordinal (0
// unless an adapter named for PerfHUD is found), the wish for 4x
// multisampling (true at start; FillPresentParameters clears it when the
// device cannot), and the formats FillPresentParameters chose.
ENGINE_API extern UINT AdapterToUse;
ENGINE_API extern bool g_bAntialiasing;
ENGINE_API extern D3DFORMAT g_BackBufferFormat;
ENGINE_API extern D3DFORMAT g_DepthStencilFormat;

// Fills pp (zeroed by the caller) for a windowed device on AdapterToUse of
// d3d: the display mode's size, the first usable back-buffer and depth
// formats, 4 samples while g_bAntialiasing holds and the device can.
// False when no format pair is usable or the shader models (caps) are
// below 2.0.
ENGINE_API bool FillPresentParameters(IDirect3D9* d3d, D3DPRESENT_PARAMETERS* pp, const D3DCAPS9* caps);
// Whether depth can be the depth-stencil of the back-buffer format on the
// adapter format.
ENGINE_API bool CheckDepthFormat(IDirect3D9* d3d, D3DFORMAT adapterFormat, D3DFORMAT backBuffer,
                                 D3DFORMAT depth);
// The first adapter whose description contains "PerfHUD", with the
// reference device type; else adapter 0 and the hardware type.
ENGINE_API void ChooseEditorAdapter(IDirect3D9* d3d, UINT* adapter, D3DDEVTYPE* type);
