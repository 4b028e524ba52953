// The engine's side of static geometry: the IEngine2 services that make
// strips and line lists, their lists, the scene pass's strip and line
// steps, the strips' share of render preparation and of a map's load and
// unload.
#include "static_geometry.h"

#include "Material.h"
#include "MaterialLoadList.h"
#include "engine.h"
#include "logging.h"
#include "shader_constants.h"
#include "shader_table.h"

#include <algorithm>

namespace
{
template <typename T> void EraseFirst(std::vector<T*>& list, const CStaticGeometry* object)
{
    const auto found = std::find(list.begin(), list.end(), object);
    if (found != list.end())
        list.erase(found);
}
} // namespace

IStaticGeometry* CEngine::CreateStaticGeometryStrip(int vertexCount, IEditorObject* pickOwner)
{
    return C_StaticGeometryStrip::Create(this, vertexCount, pickOwner);
}

IStaticGeometry* CEngine::CreateStaticLineList(int vertexCount, IEditorObject* pickOwner)
{
    return C_StaticLineList::Create(this, vertexCount, pickOwner);
}

void CEngine::ForgetStaticGeometry(const CStaticGeometry* geometry)
{
    EraseFirst(m_Render.m_Strips, geometry);
    EraseFirst(m_Render.m_LineLists, geometry);
}

void CEngine::DrawOpaqueStrips()
{
    IDirect3DDevice9* device = m_pDevice;
    if (!device)
        return;
    for (C_StaticGeometryStrip* strip : m_Render.m_Strips)
        strip->DrawOpaque(device, m_pMaterialLoadList);
}

void CEngine::DrawLineLists()
{
    IDirect3DDevice9* device = m_pDevice;
    CRenderState& r = m_Render;
    if (!device)
        return;
    device->SetVertexShader(r.m_pVertexShaders[TEST]);
    device->SetPixelShader(r.m_pPixelShaders[BONES]);
    SetVertexMatrix(device, 0, r.m_View * r.m_Projection);
    // Bare positions, 12 bytes a vertex.
    device->SetVertexDeclaration(r.m_pBonesVertDecl);
    for (const C_StaticLineList* lines : r.m_LineLists)
        if (lines->GetFlags() & STATIC_GEOMETRY_DRAWN)
            lines->Draw(device);
    device->SetVertexDeclaration(r.m_pVertDecl);
    // The shaders and pixel c0 changed behind the material list's back.
    if (m_pMaterialLoadList)
        m_pMaterialLoadList->ResetAppliedState();
}

void CEngine::AdvanceStripMaterials(float dt)
{
    for (C_StaticGeometryStrip* strip : m_Render.m_Strips)
        if (IMaterialManager* material = strip->GetMaterial())
            material->Advance(dt);
}

void CEngine::ListTransparentStrips()
{
    for (C_StaticGeometryStrip* strip : m_Render.m_Strips)
        strip->UpdateTransparency();
}

void CEngine::EndStaticGeometry()
{
    CRenderState& r = m_Render;
    // Owners release their geometry before the map goes (entities in their
    // OnRelease). What is left over stays theirs, but lets go of the map's
    // materials, which go next.
    if (!r.m_Strips.empty() || !r.m_LineLists.empty())
        LogPrintf(LogLevel::Warning,
                  "UnloadMap: %zu strips and %zu line lists were not released by their owners",
                  r.m_Strips.size(), r.m_LineLists.size());
    for (C_StaticGeometryStrip* strip : r.m_Strips)
        strip->ForgetMapMaterial(m_pMaterialLoadList);
    std::vector<C_StaticGeometryStrip*>().swap(r.m_Strips);
    std::vector<C_StaticLineList*>().swap(r.m_LineLists);
}
