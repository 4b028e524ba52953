/*
 * Draws screen quads and makes shaders from source text for the tests. The two shader makers share
 * Compile, hand its code to the device and release the buffer afterwards. Errors are recorded as
 * non-fatal test failures, so the test runs on and may receive a null shader.
 */
#include "d3d9_test_util.h"

#include <gtest/gtest.h>

#include <cstring>

void DrawScreenQuad(IDirect3DDevice9* device, float x0, float y0, float x1, float y1, float z)
{
    // Strip order: top left, bottom left, top right, bottom right. Pixel centres are at whole
    // coordinates, so x from 0 to 4 becomes -0.5 to 3.5 and covers centres 0 to 3.
    const SScreenVertex v[4] = {{x0 - 0.5f, y0 - 0.5f, z, 1.0f, 0.0f, 0.0f},
                                {x0 - 0.5f, y1 - 0.5f, z, 1.0f, 0.0f, 1.0f},
                                {x1 - 0.5f, y0 - 0.5f, z, 1.0f, 1.0f, 0.0f},
                                {x1 - 0.5f, y1 - 0.5f, z, 1.0f, 1.0f, 1.0f}};
    // The FVF and cull mode stay set on the device after the draw.
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(SScreenVertex));
}

#include "d3dx9shader.h"

namespace
{
// The caller owns the returned buffer; null means the failure has already been reported.
ID3DXBuffer* Compile(const char* body, const char* profile)
{
    ID3DXBuffer* code = nullptr;
    ID3DXBuffer* errors = nullptr;
    const HRESULT hr = D3DXCompileShader(body, UINT(std::strlen(body)), nullptr, nullptr, "main", profile, 0,
                                         &code, &errors, nullptr);
    if (FAILED(hr))
    {
        ADD_FAILURE() << "compile failed: "
                      << (errors ? static_cast<const char*>(errors->GetBufferPointer()) : "");
        if (errors)
            errors->Release();
        return nullptr;
    }
    return code;
}
} // namespace

IDirect3DPixelShader9* MakePixelShader(IDirect3DDevice9* device, const char* body)
{
    ID3DXBuffer* code = Compile(body, "ps_3_0");
    IDirect3DPixelShader9* shader = nullptr;
    if (code)
    {
        EXPECT_EQ(device->CreatePixelShader(static_cast<const DWORD*>(code->GetBufferPointer()), &shader),
                  D3D_OK);
        code->Release();
    }
    return shader;
}

IDirect3DVertexShader9* MakeVertexShader(IDirect3DDevice9* device, const char* body)
{
    ID3DXBuffer* code = Compile(body, "vs_3_0");
    IDirect3DVertexShader9* shader = nullptr;
    if (code)
    {
        EXPECT_EQ(device->CreateVertexShader(static_cast<const DWORD*>(code->GetBufferPointer()), &shader),
                  D3D_OK);
        code->Release();
    }
    return shader;
}
