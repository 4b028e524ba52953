// Whole-register constant uploads.
#include "shader_constants.h"

#include "CBaseLight.h"

void SetVertexRegister(IDirect3DDevice9* device, UINT reg, const D3DXVECTOR4& value)
{
    // The count is in registers, not floats: 1 makes Direct3D read all four components of value.
    device->SetVertexShaderConstantF(reg, static_cast<const float*>(value), 1);
}

void SetPixelRegister(IDirect3DDevice9* device, UINT reg, const D3DXVECTOR4& value)
{
    device->SetPixelShaderConstantF(reg, static_cast<const float*>(value), 1);
}

void SetVertexMatrix(IDirect3DDevice9* device, UINT reg, const D3DXMATRIX& m)
{
    D3DXMATRIX transposed;
    // D3DXMATRIX keeps a translation in its fourth row. Transposed, it lands in the w components:
    // the x offset _41 goes to w of register reg, so a dot product of a row-vector position with
    // that register gives the transformed x. The local copy leaves m unchanged.
    D3DXMatrixTranspose(&transposed, &m);
    device->SetVertexShaderConstantF(reg, static_cast<const float*>(transposed), 4);
}

void SetPixelMatrix(IDirect3DDevice9* device, UINT reg, const D3DXMATRIX& m)
{
    D3DXMATRIX transposed;
    D3DXMatrixTranspose(&transposed, &m);
    device->SetPixelShaderConstantF(reg, static_cast<const float*>(transposed), 4);
}

D3DXVECTOR4 LightColourRegister(const CBaseLight& light)
{
    if (light.m_bOff)
        return D3DXVECTOR4(0.0f, 0.0f, 0.0f, light.m_fRadius);
    return D3DXVECTOR4(light.m_vColor.x, light.m_vColor.y, light.m_vColor.z, light.m_fRadius);
}

D3DXVECTOR4 LightPositionRegister(const CBaseLight& light)
{
    // A light without a position pointer uploads the origin instead of reading through null.
    if (!light.pos)
        return D3DXVECTOR4(0.0f, 0.0f, 0.0f, 1.0f);
    return D3DXVECTOR4(light.pos[0], light.pos[1], light.pos[2], 1.0f);
}
