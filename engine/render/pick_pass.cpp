// The editor's pick pass (CEngine::RenderPickBuffer) and its read-back
// (CEngine::ReadPickedObject): every pickable object drawn into the R32F
// pick target with its pick value as its colour, the nearest surface
// winning each pixel by the depth test, and the value under a point mapped
// back to the object.
//
// Pick values. An object's address does not fit the 32 bits of a pixel,
// and an address written as float bits can land on encodings the device
// need not keep (denormals, NaNs). So each pass numbers the objects it
// draws: the k-th object drawn (k from 1) has the value k, written as the
// float k (exact up to 2^24), and m_PickObjects[k - 1] names it. 0 is no
// object. The table is rebuilt by every pass and read back against the
// pass that last drew the target; an object that may have gone since (a
// Release between the pass and the read) must not be looked up.
//
// Drawn, in order, with pixel `color_pick` writing pixel c0.x:
//   models of the dynamic list with flag 0x40 and an owner whose editor
//   face exists (vertex `ambient`); visibility is not tested;
//   the editor solids, every range (vertex `simple`);
//   strips with flag 0x40 and a pick owner (vertex `simple`);
//   line lists with flag 0x40 and a pick owner (vertex `marker`, bare
//   positions through vertex c0-c3 = view x projection).
// Objects that are not pickable neither draw nor occlude.
#include "CBaseEntity.h"
#include "Diagnostics.h"
#include "IEditorObject.h"
#include "MaterialLoadList.h"
#include "VertexFormats.h"
#include "engine.h"
#include "engine_console.h"
#include "frame_scopes.h"
#include "light_registers.h"
#include "model.h"
#include "shader_constants.h"
#include "shader_table.h"
#include "solid.h"
#include "static_geometry.h"

#include <cmath>
#include <cstring>

namespace
{
constexpr int kColorPick = 1;

D3DXVECTOR4 Point(const xVec3& p)
{
    return D3DXVECTOR4(p.x, p.y, p.z, 1.0f);
}
} // namespace

float CEngine::AddPickObject(IEditorObject* object)
{
    std::vector<IEditorObject*>& table = m_Render.m_PickObjects;
    table.push_back(object);
    return float(table.size());
}

void CEngine::SetPickValue(IEditorObject* object)
{
    const float value[4] = {AddPickObject(object), 0.0f, 0.0f, 0.0f};
    // clang-format off
    D3D_CHECK(m_pDevice->SetPixelShaderConstantF( 0, value, 1 ));
    // clang-format on
}

void CEngine::RenderPickBuffer(CPerformanceMonitor* monitor)
{
    CRenderState& r = m_Render;
    SDeviceResources& d = r.m_Device;
    IDirect3DDevice9* const m_pd3dDevice = m_pDevice;
    // The table names the objects of the last pass drawn: none until one is.
    r.m_PickObjects.clear();
    if (!m_pd3dDevice || !d.m_pEarlyDepthSurf || !d.m_pFullScreenDepth)
        return;
    FrameScopes scopes(monitor, g_PerformanceMonitor.getInt() != 0);
    scopes.Enter(L"pick");

    D3DVIEWPORT9 vp{0, 0, DWORD(r.m_nEditorViewportWidth), DWORD(r.m_nEditorViewportHeight), 0.0f, 1.0f};
    // clang-format off
    D3D_CHECK(m_pd3dDevice->SetRenderTarget( 0, d.m_pEarlyDepthSurf ));
    D3D_CHECK(m_pd3dDevice->SetDepthStencilSurface( d.m_pFullScreenDepth ));
    D3D_CHECK(m_pd3dDevice->SetViewport( &vp ));
    // clang-format on
    m_pd3dDevice->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    m_pd3dDevice->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    m_pd3dDevice->SetRenderState(D3DRS_ZENABLE, TRUE);
    m_pd3dDevice->SetRenderState(D3DRS_MULTISAMPLEANTIALIAS, FALSE);
    UploadMapLighting(m_pd3dDevice, r.m_vMapLight, r.m_vMapAmbient, r.m_vSunDirection);
    // Every pixel starts as no object.
    m_pd3dDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0, 1.0f, 0);

    const D3DXMATRIX viewProjection = r.m_View * r.m_Projection;
    SetVertexMatrix(m_pd3dDevice, 72, r.m_View);
    SetVertexMatrix(m_pd3dDevice, 68, r.m_Projection);
    SetVertexMatrix(m_pd3dDevice, 163, viewProjection);
    SetVertexRegister(m_pd3dDevice, 80, Point(r.m_vCameraPosition));
    SetPixelRegister(m_pd3dDevice, 110, Point(r.m_vCameraPosition));
    m_pd3dDevice->SetVertexDeclaration(r.m_pVertDecl);
    m_pd3dDevice->SetPixelShader(r.m_pPixelShaders[kColorPick]);
    m_pd3dDevice->SetVertexShader(r.m_pVertexShaders[SHADER_AMBIENT]);

    // Models: the owner's editor face, when the owner has one.
    for (CRenderModel* listed : r.m_DynamicModels)
    {
        auto* model = dynamic_cast<C_Model*>(listed);
        if (!model || !(model->m_nFlags & MODEL_PICKABLE) || !model->GetOwner())
            continue;
        auto* face = dynamic_cast<IEditorObject*>(model->GetOwner());
        if (!face)
            continue;
        SetPickValue(face);
        model->DrawGeometry();
    }

    // Brushes: every editor solid, all its ranges whatever their
    // materials, untextured and uncoloured (no colour stream).
    m_pd3dDevice->SetVertexShader(r.m_pVertexShaders[SHADER_SIMPLE]);
    m_pd3dDevice->SetStreamSource(2, nullptr, 0, 0);
    for (CSolid* solid : r.m_EditorSolids)
    {
        SetPickValue(solid);
        if (!solid->m_pVB || !solid->m_pIB)
            continue;
        m_pd3dDevice->SetStreamSource(0, solid->m_pVB, 0, sizeof(BASEVERTEX));
        m_pd3dDevice->SetIndices(solid->m_pIB);
        for (const SDrawRange& range : solid->m_Ranges)
        {
            DrawRange(m_pd3dDevice, range);
        }
    }

    // Strips and line lists: n - 2 triangles of a strip, n / 2 lines of a
    // list, nothing when that is none.
    const auto drawPickable = [&](const CStaticGeometry& geometry, UINT stride, D3DPRIMITIVETYPE type)
    {
        if (!geometry.IsPickable() || !geometry.GetBuffer())
            return;
        SetPickValue(geometry.GetPickOwner());
        m_pd3dDevice->SetStreamSource(0, geometry.GetBuffer(), 0, stride);
        const int n = geometry.GetVertexCount();
        const int primitives = type == D3DPT_TRIANGLESTRIP ? n - 2 : n / 2;
        if (primitives <= 0)
            return;
        CountDraw(primitives, n);
        m_pd3dDevice->DrawPrimitive(type, 0, UINT(primitives));
    };

    // Strips, likewise.
    const int noLoop[4] = {0, 0, 0, 0};
    m_pd3dDevice->SetPixelShaderConstantI(0, noLoop, 1);
    for (const C_StaticGeometryStrip* strip : r.m_Strips)
        drawPickable(*strip, sizeof(BASEVERTEX), D3DPT_TRIANGLESTRIP);

    // Line lists: bare positions, 12 bytes a vertex.
    m_pd3dDevice->SetVertexShader(r.m_pVertexShaders[TEST]);
    SetVertexMatrix(m_pd3dDevice, 0, viewProjection);
    m_pd3dDevice->SetVertexDeclaration(r.m_pBonesVertDecl);
    for (const C_StaticLineList* lines : r.m_LineLists)
        drawPickable(*lines, sizeof(SIMPLEVERTEX), D3DPT_LINELIST);
    m_pd3dDevice->SetVertexDeclaration(r.m_pVertDecl);

    m_pd3dDevice->SetRenderState(D3DRS_MULTISAMPLEANTIALIAS, m_bAntialiasing ? TRUE : FALSE);
    // The shaders and pixel c0 changed behind the material list's back.
    if (m_pMaterialLoadList)
        m_pMaterialLoadList->ResetAppliedState();
    scopes.Leave();
}

IEditorObject* CEngine::ReadPickedObject(float x, float y)
{
    CRenderState& r = m_Render;
    SDeviceResources& d = r.m_Device;
    if (!m_pDevice || !d.m_pEarlyDepthSurf || !d.m_pColorPickOffscreen || !(x >= 0.0f) || !(y >= 0.0f))
        return nullptr;
    const int column = int(x), row = int(y);
    D3DSURFACE_DESC desc{};
    if (FAILED(d.m_pColorPickOffscreen->GetDesc(&desc)) || column >= int(desc.Width) ||
        row >= int(desc.Height))
        return nullptr;
    // clang-format off
    if (FAILED(D3D_CHECK(m_pDevice->GetRenderTargetData( d.m_pEarlyDepthSurf, d.m_pColorPickOffscreen ))))
        return nullptr;
    // clang-format on
    D3DLOCKED_RECT locked{};
    if (FAILED(d.m_pColorPickOffscreen->LockRect(&locked, nullptr, D3DLOCK_READONLY)))
        return nullptr;
    float value = 0.0f;
    std::memcpy(&value,
                static_cast<const uint8_t*>(locked.pBits) + size_t(row) * size_t(locked.Pitch) +
                    size_t(column) * sizeof(float),
                sizeof(float));
    d.m_pColorPickOffscreen->UnlockRect();
    return PickObjectOf(value);
}

IEditorObject* CEngine::PickObjectOf(float value) const
{
    const std::vector<IEditorObject*>& table = m_Render.m_PickObjects;
    // Anything but a whole number naming an entry (a value the pass did
    // not write) is no object.
    if (!(value >= 1.0f) || value > float(table.size()) || std::floor(value) != value)
        return nullptr;
    return table[size_t(value) - 1];
}
